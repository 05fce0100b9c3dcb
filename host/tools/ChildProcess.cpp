#include "ChildProcess.h"

#include "CliError.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace rendercli {

namespace {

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

/// Makes `fd` the child's descriptor `target`, or /dev/null opened with `mode` when fd is -1.
int redirect(posix_spawn_file_actions_t* actions, int fd, int target, int mode) {
    return fd >= 0 ? ::posix_spawn_file_actions_adddup2(actions, fd, target)
                   : ::posix_spawn_file_actions_addopen(actions, target, "/dev/null", mode, 0);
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

void waitForChildPrograms() {
    struct sigaction children {};
    children.sa_handler = SIG_DFL;
    if (sigemptyset(&children.sa_mask) != 0 || sigaction(SIGCHLD, &children, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot wait for child programs");
    }
}

std::filesystem::path requireProgram(std::string_view name, ExitCode code,
                                     const std::string& what) {
    std::filesystem::path program = findProgram(name);
    if (program.empty()) {
        throw CliError(code, "cannot " + what + ": the " + std::string(name) +
                                 " program is not installed (apt-get install ffmpeg)");
    }
    return program;
}

void Fd::reset(int fd) noexcept {
    // A failed close loses nothing here: the child's exit status tells whether its work is
    // whole.
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

ChildProcess::~ChildProcess() {
    kill();
}

std::string ChildProcess::start(const std::filesystem::path& program, std::vector<std::string> args,
                                int input, int output) {
    if (running()) {
        return name_ + " is running already";
    }
    if (!args.empty()) {
        name_ = args.front();
    }
    std::string logName =
        (std::filesystem::temp_directory_path() / ("vextrel-" + name_ + "-XXXXXX")).string();
    log_.reset(::mkostemp(logName.data(), O_CLOEXEC));
    if (log_.get() < 0) {
        return "no log file for " + name_ + ": " + std::strerror(errno);
    }
    if (::unlink(logName.c_str()) != 0) {
        return "cannot unlink " + name_ + "'s log file: " + std::strerror(errno);
    }

    SpawnFileActions actions;
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGXFSZ);
    // The child inherits our mask otherwise: a thread that blocks signals to wait for them
    // must not leave the child deaf to the ones we send it.
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    std::string failure;
    auto check = [&](int error, const char* what) {
        if (error != 0 && failure.empty()) {
            failure = std::string("cannot set up ") + what + " for " + name_ + ": " +
                      std::strerror(error);
        }
    };
    check(actions.ready(), "the file actions");
    if (failure.empty()) {
        check(redirect(actions.get(), input, STDIN_FILENO, O_RDONLY), "the input");
        check(redirect(actions.get(), output, STDOUT_FILENO, O_WRONLY), "the output");
        check(::posix_spawn_file_actions_adddup2(actions.get(), log_.get(), STDERR_FILENO),
              "the log");
    }
    check(attributes.ready(), "the spawn attributes");
    if (failure.empty()) {
        check(::posix_spawnattr_setsigdefault(attributes.get(), &defaults), "the signals");
        check(::posix_spawnattr_setsigmask(attributes.get(), &noneBlocked), "the signal mask");
        // Its own process group keeps a terminal's Ctrl-C away from the child.
        check(::posix_spawnattr_setpgroup(attributes.get(), 0), "the process group");
        check(::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP |
                                                               POSIX_SPAWN_SETSIGDEF |
                                                               POSIX_SPAWN_SETSIGMASK),
              "the spawn flags");
    }
    if (!failure.empty()) {
        return failure;
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), actions.get(), attributes.get(),
                                      argv.data(), environ);
    if (spawned != 0) {
        pid_ = -1;
        return "cannot start " + program.string() + ": " + std::strerror(spawned);
    }
    emergency_.emplace(pid_);
    return {};
}

std::string ChildProcess::wait(const std::atomic<bool>* stop) {
    if (!running()) {
        return name_ + " is not running";
    }
    // Seen exited but left a zombie (WNOWAIT), so that its pid is not reused while a second
    // signal may still kill its group; reaped once unregistered.
    for (;;) {
        siginfo_t exited{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &exited,
                     WEXITED | WNOWAIT | (stop ? WNOHANG : 0)) != 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            kill(); // not to leave it running, unwatched
            return "cannot wait for " + name_ + ": " + std::strerror(error);
        }
        if (exited.si_pid != 0) {
            break;
        }
        if (stop != nullptr && stop->load()) {
            kill();
            throw CliError(ExitCode::Interrupted,
                           "interrupted; " + name_ + " was stopped and nothing more was written");
        }
        // Often enough for a Ctrl-C to feel immediate, seldom enough to cost nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    emergency_.reset();
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (waited < 0) {
        return "cannot wait for " + name_ + ": " + std::strerror(errno);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    const std::string how =
        WIFSIGNALED(status) ? name_ + " was killed by signal " + std::to_string(WTERMSIG(status))
                            : name_ + " failed";
    const std::string message = lastMessage();
    return message.empty() ? how : how + ": " + message;
}

void ChildProcess::kill() noexcept {
    if (running()) {
        // Fails only when the group is gone already, which the wait collects all the same.
        ::kill(-pid_, SIGKILL);
        emergency_.reset();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

std::string ChildProcess::lastMessage() const {
    std::string text;
    char buffer[4096];
    if (log_.get() < 0 || ::lseek(log_.get(), 0, SEEK_SET) != 0) {
        return text;
    }
    for (;;) {
        const ssize_t n = ::read(log_.get(), buffer, sizeof buffer);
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

} // namespace rendercli
