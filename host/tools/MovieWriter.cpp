#include "MovieWriter.h"

#include "CliError.h"
#include "FramePattern.h"
#include "ParamText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rendercli {

namespace {

constexpr int kBytesPerPixel = 6; // rgb48le

std::vector<std::string> codecArguments(const std::string& ext) {
    // yuv420p and ProRes need even sizes; padding adds at most one black row or column.
    const std::string even = "pad=ceil(iw/2)*2:ceil(ih/2)*2";
    if (ext == "mov") {
        return {"-vf", even, "-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"};
    }
    if (ext == "webm") {
        return {"-vf", even,   "-c:v", "libvpx-vp9", "-crf",
                "30",  "-b:v", "0",    "-pix_fmt",   "yuv420p"};
    }
    if (ext == "avi") {
        return {"-c:v", "mjpeg", "-q:v", "2"};
    }
    if (ext == "gif") {
        return {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse"};
    }
    std::vector<std::string> args{"-vf",  even, "-c:v",     "libx264",
                                  "-crf", "18", "-pix_fmt", "yuv420p"};
    if (ext == "mp4" || ext == "m4v") {
        args.insert(args.end(), {"-movflags", "+faststart"});
    }
    return args;
}

/// The last non-empty line ffmpeg wrote to its log; empty when the log cannot be read.
std::string lastLine(int log) {
    std::string text;
    char buffer[4096];
    if (::lseek(log, 0, SEEK_SET) != 0) {
        return text;
    }
    for (;;) {
        const ssize_t n = ::read(log, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

/// posix_spawn's file actions, destroyed with their holder.
class SpawnFileActions {
public:
    SpawnFileActions() : ready_(::posix_spawn_file_actions_init(&actions_)) {}
    ~SpawnFileActions() {
        if (ready_ == 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    /// The error number of initialisation, 0 when it succeeded.
    int ready() const noexcept { return ready_; }
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    int ready_;
};

/// posix_spawn's attributes, destroyed with their holder.
class SpawnAttributes {
public:
    SpawnAttributes() : ready_(::posix_spawnattr_init(&attributes_)) {}
    ~SpawnAttributes() {
        if (ready_ == 0) {
            ::posix_spawnattr_destroy(&attributes_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    int ready() const noexcept { return ready_; }
    posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    int ready_;
};

} // namespace

std::filesystem::path findProgram(std::string_view name) {
    if (name.find('/') != std::string_view::npos) {
        return ::access(std::string(name).c_str(), X_OK) == 0 ? std::filesystem::path(name)
                                                              : std::filesystem::path();
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        const std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? "." : folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

MovieWriter::MovieWriter(const std::filesystem::path& path, int width, int height, double fps)
    : pending_(path), width_(width), height_(height),
      row_(static_cast<std::size_t>(width) * kBytesPerPixel) {
    const std::filesystem::path ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        throw CliError(ExitCode::Output, "cannot write movie " + path.string() +
                                             ": the ffmpeg program is not installed "
                                             "(apt-get install ffmpeg)");
    }
    std::vector<std::string> args{"ffmpeg",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "rawvideo",
                                  "-pix_fmt",
                                  "rgb48le",
                                  "-video_size",
                                  std::to_string(width) + "x" + std::to_string(height),
                                  "-framerate",
                                  formatNumber(fps),
                                  "-i",
                                  "pipe:0"};
    for (std::string& arg : codecArguments(lowerExtension(path))) {
        args.push_back(std::move(arg));
    }
    args.push_back(pending_.temporary().string());

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        fail(std::string("no socket for ffmpeg: ") + std::strerror(errno));
    }
    stream_.reset(sockets[0]);
    const Fd childEnd(sockets[1]);
    std::string logName =
        (std::filesystem::temp_directory_path() / "vextrel-ffmpeg-XXXXXX").string();
    log_.reset(::mkostemp(logName.data(), O_CLOEXEC));
    if (log_.get() < 0) {
        fail(std::string("no log file for ffmpeg: ") + std::strerror(errno));
    }
    if (::unlink(logName.c_str()) != 0) {
        fail(std::string("cannot unlink ffmpeg's log file: ") + std::strerror(errno));
    }

    SpawnFileActions actions;
    SpawnAttributes attributes;
    // Its own process group keeps a terminal's Ctrl-C away from ffmpeg: we stop it ourselves.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGXFSZ);
    auto check = [this](int error, const char* what) {
        if (error != 0) {
            fail(std::string("cannot set up ") + what + " for ffmpeg: " + std::strerror(error));
        }
    };
    check(actions.ready(), "the file actions");
    check(::posix_spawn_file_actions_adddup2(actions.get(), childEnd.get(), STDIN_FILENO),
          "the input");
    check(
        ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
        "the output");
    check(::posix_spawn_file_actions_adddup2(actions.get(), log_.get(), STDERR_FILENO), "the log");
    check(attributes.ready(), "the spawn attributes");
    check(::posix_spawnattr_setsigdefault(attributes.get(), &defaults), "the signals");
    check(::posix_spawnattr_setpgroup(attributes.get(), 0), "the process group");
    check(
        ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF),
        "the spawn flags");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&child_, ffmpeg.c_str(), actions.get(), attributes.get(),
                                      argv.data(), environ);
    if (spawned != 0) {
        child_ = -1;
        fail("cannot start " + ffmpeg.string() + ": " + std::strerror(spawned));
    }
}

MovieWriter::~MovieWriter() {
    if (child_ > 0) {
        // Fails only when ffmpeg has exited already, which the wait collects all the same.
        ::kill(child_, SIGKILL);
        reap();
    }
}

void MovieWriter::Fd::reset(int fd) noexcept {
    // A failed close loses nothing here: ffmpeg's exit status tells whether the movie is whole.
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

std::string MovieWriter::reap() {
    stream_.reset();
    if (child_ <= 0) {
        return "ffmpeg is not running";
    }
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
    }
    child_ = -1;
    if (waited < 0) {
        return std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    const std::string how = WIFSIGNALED(status)
                                ? "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status))
                                : "ffmpeg failed";
    const std::string message = lastLine(log_.get());
    return message.empty() ? how : how + ": " + message;
}

void MovieWriter::fail(const std::string& what) {
    throw CliError(ExitCode::Output,
                   "cannot write movie " + pending_.finalPath().string() + ": " + what);
}

void MovieWriter::write(const ofxhost::ImageBuffer& frame) {
    if (frame.width() != width_ || frame.height() != height_) {
        fail("frame of " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
             " in a movie of " + std::to_string(width_) + "x" + std::to_string(height_));
    }
    for (int y = height_ - 1; y >= 0; --y) {
        const float* pixel = frame.pixels.data() +
                             static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
        unsigned char* out = row_.data();
        for (int x = 0; x < width_; ++x, pixel += 4) {
            for (int c = 0; c < 3; ++c, out += 2) {
                // Written as (v > 0 ? ...) so that NaN becomes 0.
                const float v = pixel[c] > 0.0f ? std::min(pixel[c], 1.0f) : 0.0f;
                const auto sample = static_cast<unsigned>(v * 65535.0f + 0.5f);
                out[0] = static_cast<unsigned char>(sample & 0xffu);
                out[1] = static_cast<unsigned char>(sample >> 8);
            }
        }
        for (std::size_t sent = 0; sent < row_.size();) {
            const ssize_t n =
                ::send(stream_.get(), row_.data() + sent, row_.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                const std::string why = reap();
                fail(why.empty() ? "ffmpeg stopped reading frames" : why);
            }
            sent += static_cast<std::size_t>(n);
        }
    }
}

void MovieWriter::finish() {
    if (const std::string why = reap(); !why.empty()) {
        fail(why);
    }
    pending_.commit();
}

} // namespace rendercli
