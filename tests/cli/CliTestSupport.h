#pragma once

// Helpers of the renderer tests: scratch folders, frames written and read the way image
// files hold them (top row first), and runs of the vextrel-render program.

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace clitest {

/// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    /// Names of the files in the folder, hidden ones (temporaries) included.
    std::set<std::string> files() const;

private:
    std::filesystem::path path_;
};

/// Pixels as an image file holds them: rows from the top of the picture, `channels` floats
/// per pixel.
struct FileImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    OIIO::TypeDesc format;
    std::vector<float> pixels;
    std::vector<std::string> channelNames; ///< empty: OpenImageIO's own (Y; R, G, B, A…)
    const float* at(int x, int rowFromTop) const {
        return pixels.data() + (static_cast<std::size_t>(rowFromTop) * width + x) * channels;
    }
};

/// Writes `image` to `path` in `format` with OpenImageIO alone (no code under test).
void writeFile(const std::string& path, const FileImage& image,
               OIIO::TypeDesc format = OIIO::TypeDesc::FLOAT);
/// Reads a whole file (subimage 0) with OpenImageIO alone.
FileImage readFile(const std::string& path);

/// A width x height image whose samples come from `sample(x, rowFromTop, channel)`.
FileImage makeImage(int width, int height, int channels,
                    const std::function<float(int, int, int)>& sample);

/// What a run of vextrel-render printed and how it ended.
struct Run {
    int exitCode = -1; ///< 128 + the signal for a program a signal ended
    int killedBy = 0;  ///< that signal; 0 when the program exited
    std::string out;
    std::string err;
};

/// Runs the built vextrel-render with `args`, its environment changed by `env` (an empty
/// value removes the variable), started through `launcher` when given (a program and its
/// arguments that end by running the rest of the command line, e.g. "prlimit --as=N").
/// Output is captured; stdin is empty.
Run render(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
           const std::vector<std::string>& launcher = {});
/// A program started as runProgram() starts it and not yet waited for: for tests that act
/// while it runs. With `pipeStderr`, its stderr is a pipe whose read end errPipe() gives
/// (and Run::err stays empty). Killed (SIGKILL) and waited for when dropped unwaited.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {},
                   const std::vector<std::string>& launcher = {}, bool pipeStderr = false);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const noexcept { return pid_; }
    int errPipe() const noexcept { return errPipe_; }
    /// Waits up to `seconds` for its stderr (a file) to contain `text`; false when it did not.
    bool waitForErr(const std::string& text, double seconds = 60) const;
    Run wait();

private:
    ScratchDir capture_;
    pid_t pid_ = -1;
    int errPipe_ = -1;
};

/// render() for any program.
Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {},
               const std::vector<std::string>& launcher = {});

/// The test bundles, as the build passes them.
inline const std::string kVextrelBundle = VEXTREL_BUNDLE_DIR;
inline const std::string kProbeBundle = CLI_PROBE_BUNDLE;

} // namespace clitest
