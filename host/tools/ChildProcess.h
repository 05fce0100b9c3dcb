#pragma once

#include "CliError.h"
#include "StopSignals.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace rendercli {

/// The executable `name` as a shell would find it on PATH; empty when there is none.
std::filesystem::path findProgram(std::string_view name);

/// Takes back SIGCHLD's default disposition, which a parent that ignores it passes on: the
/// system would then reap the children itself and their exit statuses would reach no one.
/// For a program's start; throws std::system_error.
void waitForChildPrograms();

/// findProgram(name); throws CliError(`code`) "cannot WHAT: the NAME program is not installed"
/// when there is none.
std::filesystem::path requireProgram(std::string_view name, ExitCode code, const std::string& what);

/// A file descriptor closed on destruction.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const noexcept { return fd_; }
    void reset(int fd = -1) noexcept;
    /// Gives up the descriptor without closing it.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

/// A helper program (ffmpeg, ffprobe) started with an argument vector, never through a shell,
/// in its own process group (a terminal's Ctrl-C does not reach it: we stop it ourselves),
/// with default dispositions for SIGPIPE, SIGINT, SIGTERM and SIGXFSZ and no signal blocked. Its
/// standard error goes to an unlinked file whose last line explains a failure. A child
/// started is waited for on every way out: the destructor kills its process group and reaps
/// it, and so does a second stop signal (StopSignals.h) before the process ends.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Starts `program` with `args` (args[0] is the name messages give it). The child's standard
    /// input and output are the descriptors given, or /dev/null for -1; they stay ours. Returns
    /// empty when the child runs, else why it could not be started.
    std::string start(const std::filesystem::path& program, std::vector<std::string> args,
                      int input, int output);
    /// Whether a child was started and not yet waited for.
    bool running() const noexcept { return pid_ > 0; }
    /// The child's process id (its process group too), -1 when none runs.
    pid_t pid() const noexcept { return pid_; }
    /// Waits for the child: empty when it exited successfully, else why not (the signal that
    /// killed it or its failure, with its last message, or why it could not be waited for).
    /// When `stop` turns true first, kills it as kill() does and throws
    /// CliError(Interrupted).
    std::string wait(const std::atomic<bool>* stop = nullptr);
    /// Kills the child's process group (SIGKILL) and waits for the child; nothing when none
    /// runs.
    void kill() noexcept;
    /// The last non-empty line the child wrote to its standard error; empty when there is
    /// none or the log cannot be read.
    std::string lastMessage() const;

private:
    std::string name_ = "the child process";
    Fd log_; ///< unlinked file receiving the child's messages
    pid_t pid_ = -1;
    std::optional<KilledOnSecondSignal> emergency_; ///< while pid_ runs
};

} // namespace rendercli
