#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

/// The value of `field` in /proc/<pid>/status, empty when there is none.
std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
        }
    }
    return {};
}

TEST(ChildProcessTest, StartsUnmaskedInItsOwnGroupAndIsReapedWhenDropped) {
    const std::filesystem::path sleep = rendercli::findProgram("sleep");
    ASSERT_FALSE(sleep.empty());
    // A thread that waits for signals blocks them; its children must not inherit that.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    pid_t pid = -1;
    {
        rendercli::ChildProcess child;
        const std::string why = child.start(sleep, {"sleep", "30"}, -1, -1);
        ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
        ASSERT_EQ(why, "");
        pid = child.pid();
        ASSERT_GT(pid, 0);
        EXPECT_EQ(statusField(pid, "SigBlk"), "0000000000000000");
        EXPECT_EQ(::getpgid(pid), pid);
    }
    // Killed and waited for: no process, not even a zombie, is left.
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(ChildProcessTest, AFailureCarriesTheLastLineOfItsMessages) {
    const std::filesystem::path sh = rendercli::findProgram("sh");
    ASSERT_FALSE(sh.empty());
    rendercli::ChildProcess child;
    ASSERT_EQ(
        child.start(sh, {"sh", "-c", "echo first >&2; echo 'the reason' >&2; exit 3"}, -1, -1), "");
    EXPECT_EQ(child.wait(), "sh failed: the reason");
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.wait(), "sh is not running");
}

} // namespace
