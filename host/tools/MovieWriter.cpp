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

/// The last non-empty line ffmpeg wrote to its log.
std::string lastLine(int log) {
    std::string text;
    char buffer[4096];
    ::lseek(log, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(log, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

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
    ::unlink(logName.c_str());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log_.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group keeps a terminal's Ctrl-C away from ffmpeg: we stop it ourselves.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&child_, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        child_ = -1;
        fail("cannot start " + ffmpeg.string() + ": " + std::strerror(spawned));
    }
}

MovieWriter::~MovieWriter() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        reap();
    }
}

void MovieWriter::Fd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool MovieWriter::reap() {
    stream_.reset();
    if (child_ <= 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
                reap();
                const std::string message = lastLine(log_.get());
                fail("ffmpeg stopped" + (message.empty() ? std::string() : ": " + message));
            }
            sent += static_cast<std::size_t>(n);
        }
    }
}

void MovieWriter::finish() {
    if (!reap()) {
        const std::string message = lastLine(log_.get());
        fail("ffmpeg failed" + (message.empty() ? std::string() : ": " + message));
    }
    pending_.commit();
}

} // namespace rendercli
