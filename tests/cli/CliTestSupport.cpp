#include "CliTestSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

/// Reports to ignore in sanitizer builds, all from libraries built without the sanitizers:
/// libpng's error jumps (longjmp) out of OpenImageIO's error handler past the destructor of
/// the message it was building (a truncated PNG); x265, under libheif's HEIC encoder, keeps a
/// few kilobytes of its encoder's state after it is closed, per file, and its thread pool
/// keeps libnuma's answers (whose stacks end in libnuma); OpenImageIO's thread pool and
/// OpenEXR's (which it resizes as each file opens) synchronise in ways ThreadSanitizer cannot
/// see; and libnuma fills its cache of each node's CPUs without a lock when x265 encoders
/// start on several threads at once. Nothing of ours is listed.
constexpr const char* kLeakSuppressions = "leak:ImageInput::geterror\nleak:libpocl.so\n"
                                          "leak:libx265.so\nleak:libnuma.so\n";
constexpr const char* kRaceSuppressions = "race:libOpenImageIO_Util.so\n"
                                          "race:libOpenImageIO.so\n"
                                          "race:libIlmThread-3_1.so\n"
                                          "race:libOpenEXR-3_1.so\n"
                                          "race:libnuma.so\n";

} // namespace

/// The sanitizers read these from the test programs themselves; unused without them.
extern "C" const char* __lsan_default_suppressions() {
    return kLeakSuppressions;
}
extern "C" const char* __tsan_default_suppressions() {
    return kRaceSuppressions;
}

namespace clitest {

namespace {

// Reads the bytes unchanged; a file that can't be opened gives an empty string.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ScratchDir::ScratchDir() {
    // Shared by the whole process and atomic, so folders made on several threads get different
    // numbers: process 4711 makes names ending in 4711-0, then 4711-1.
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vextrel-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // Process ids are reused, so a folder of the same name may remain from a run that never
    // cleaned up.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor, which would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> ScratchDir::files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void writeFile(const std::string& path, const FileImage& image, OIIO::TypeDesc format) {
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec header(image.width, image.height, image.channels, format);
    if (!image.channelNames.empty()) {
        header.channelnames = image.channelNames;
        header.alpha_channel = -1;
    }
    if (!out || !out->open(path, header) ||
        !out->write_image(OIIO::TypeDesc::FLOAT, image.pixels.data()) || !out->close()) {
        throw std::runtime_error("cannot write test image " + path);
    }
}

FileImage readFile(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
    }
    const OIIO::ImageSpec& header = in->spec();
    FileImage image{header.width, header.height,      header.nchannels, header.format,
                    {},           header.channelnames};
    image.pixels.resize(static_cast<std::size_t>(header.width) * header.height * header.nchannels);
    if (!in->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, image.pixels.data())) {
        throw std::runtime_error("cannot read " + path + ": " + in->geterror());
    }
    return image;
}

FileImage makeImage(int width, int height, int channels,
                    const std::function<float(int, int, int)>& sample) {
    FileImage image{width, height, channels, OIIO::TypeDesc::FLOAT, {}, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                image.pixels.push_back(sample(x, y, c));
            }
        }
    }
    return image;
}

Run render(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
           const std::vector<std::string>& launcher) {
    return runProgram(VEXTREL_RENDER_EXE, args, env, launcher);
}

Run runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env,
               const std::vector<std::string>& launcher) {
    return RunningProgram(program, args, env, launcher).wait();
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::vector<std::string>& launcher, bool pipeStderr) {
    const std::string outPath = capture_ / "stdout";
    const std::string errPath = capture_ / "stderr";
    std::vector<std::string> argv = launcher;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& arg : argv) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        variables[text.substr(0, equals)] =
            equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    // The program under test gets the same suppressions, through its environment.
    const std::string leaks = capture_ / "lsan.supp";
    const std::string races = capture_ / "tsan.supp";
    std::ofstream(leaks) << kLeakSuppressions;
    std::ofstream(races) << kRaceSuppressions;
    // Without print_suppressions=0 the count of ignored reports is a second line on stderr.
    // Options of the tests' own environment come after ours.
    const auto withOwn = [&](const std::string& name, std::string options) {
        const std::string& own = variables[name];
        return own.empty() ? options : options + ":" + own;
    };
    variables["LSAN_OPTIONS"] =
        withOwn("LSAN_OPTIONS", "suppressions=" + leaks + ":print_suppressions=0");
    variables["TSAN_OPTIONS"] = withOwn("TSAN_OPTIONS", "suppressions=" + races);
    for (const auto& [name, value] : env) {
        if (value.empty()) {
            variables.erase(name);
        } else {
            variables[name] = value;
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int pipe[2] = {-1, -1};
    if (pipeStderr && ::pipe2(pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for " + argv[0]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (pipeStderr) {
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int spawned =
        ::posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipeStderr) {
        ::close(pipe[1]);
        errPipe_ = pipe[0];
    }
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (errPipe_ >= 0) {
        ::close(errPipe_);
    }
}

bool RunningProgram::waitForErr(const std::string& text, double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (slurp(capture_ / "stderr").find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

Run RunningProgram::wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    Run run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = slurp(capture_ / "stdout");
    run.err = slurp(capture_ / "stderr");
    return run;
}

} // namespace clitest
