// vextrel-render stopped by signals at every stage (loading the plug-in, rendering, finishing
// a movie) and by a reader of its stderr that went away: each time one error line, the
// documented status, the frames finished before kept, and no temporary and no process of
// ours left behind.

#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using clitest::ScratchDir;

/// A second stop signal ends vextrel-render at once, by design without joining its threads:
/// under ThreadSanitizer that would be a "thread leak" report and its exit status instead of
/// the signal's. The programs these tests start get the setting (clitest passes the tests'
/// own sanitizer options on); elsewhere it is unused.
class ChildrenReportNoThreadLeaks : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("TSAN_OPTIONS", "report_thread_leaks=0", 0); }
};
[[maybe_unused]] ::testing::Environment* const kChildrenReportNoThreadLeaks =
    ::testing::AddGlobalTestEnvironment(new ChildrenReportNoThreadLeaks);

/// Frames of the probe's renders.
clitest::FileImage frame(int width = 8, int height = 6) {
    return clitest::makeImage(width, height, 4, [](int x, int y, int c) {
        return static_cast<float>(y * 100 + x * 4 + c) / 8192.0f;
    });
}

/// Names in `dir` starting with "." (temporaries).
std::vector<std::string> hidden(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const std::string& name : dir.files()) {
        if (name[0] == '.') {
            names.push_back(name);
        }
    }
    return names;
}

/// Processes whose command line mentions `text` (a scratch folder): none may outlive a run.
std::vector<std::string> processesMentioning(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            pid == std::to_string(::getpid())) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line{std::istreambuf_iterator<char>(in), {}};
        if (line.find(text) != std::string::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

/// Processes of process group `group` that still run (zombies, dead but not reaped by
/// whoever adopted them, do not count).
int liveProcessesIn(pid_t group) {
    int live = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) {
            continue;
        }
        // pid (comm) state ppid pgrp ...
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t processGroup = 0;
        fields >> state >> parent >> processGroup;
        live += processGroup == group && state != 'Z' ? 1 : 0;
    }
    return live;
}

bool waitForFile(const std::string& path) {
    for (int i = 0; i < 30000 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::filesystem::exists(path);
}

void expectStoppedCleanly(const clitest::Run& run, int status, const std::string& where) {
    EXPECT_EQ(run.killedBy, 0) << where << ": the signal's default action ended it\n" << run.err;
    EXPECT_EQ(run.exitCode, status) << where << "\n" << run.err;
    const std::string prefix = "vextrel-render: error: interrupted";
    const std::size_t error = run.err.find(prefix);
    EXPECT_NE(error, std::string::npos) << where << "\n" << run.err;
    EXPECT_EQ(run.err.find('\n', error), run.err.size() - 1) << where << ": one line, last\n"
                                                             << run.err;
}

TEST(StopSignalTest, EverySignalStopsTheRunWithTheCleanUpOfACtrlC) {
    struct Case {
        const char* name;
        std::vector<int> signals;
        bool whileLoading; ///< else once frame 3 is written
    };
    const Case cases[] = {
        {"SIGINT while the plug-in loads", {SIGINT}, true},
        {"SIGTERM while the plug-in loads", {SIGTERM}, true},
        {"SIGHUP while the plug-in loads", {SIGHUP}, true},
        {"SIGHUP", {SIGHUP}, false},
        {"SIGTERM", {SIGTERM}, false},
        {"SIGPIPE", {SIGPIPE}, false},
        {"two SIGINTs", {SIGINT, SIGINT}, false},
        {"SIGTERM, then SIGINT", {SIGTERM, SIGINT}, false},
    };
    constexpr int kFrames = 30;
    for (const Case& row : cases) {
        for (const char* threads : {"1", "3"}) {
            const std::string where = std::string(row.name) + " on " + threads;
#if defined(__SANITIZE_THREAD__)
            // Under ThreadSanitizer a signal sent while the plug-in loads is at times handled
            // only after the whole render (about one run in eight here); the release and
            // AddressSanitizer builds run these rows.
            if (row.whileLoading) {
                continue;
            }
#endif
            const ScratchDir in;
            const ScratchDir out;
            for (int frame = 1; frame <= kFrames; ++frame) {
                clitest::writeFile(in / ("in_" + std::to_string(frame) + ".exr"), ::frame());
            }
            const std::string marker = in / "loading";
            clitest::RunningProgram render(
                VEXTREL_RENDER_EXE,
                {"--plugin", clitest::kProbeBundle, "--path", "cpu", "--threads", threads, "--set",
                 "RenderMs=20", in / "in_%d.exr", out / "o_%d.exr"},
                {{"CLI_PROBE_SLOW_LOAD_MARKER", row.whileLoading ? marker : ""}});
            if (row.whileLoading) {
                ASSERT_TRUE(waitForFile(marker)) << where;
            } else {
                ASSERT_TRUE(render.waitForErr("frame 3 done")) << where;
            }
            for (const int signal : row.signals) {
                ::kill(render.pid(), signal);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const clitest::Run run = render.wait();
            expectStoppedCleanly(run, 128 + row.signals.front(), where);
            EXPECT_EQ(hidden(out), std::vector<std::string>{}) << where;
            // What was written is a run of whole frames from the first.
            const std::set<std::string> files = out.files();
            for (int frame = 1; frame <= static_cast<int>(files.size()); ++frame) {
                EXPECT_TRUE(files.count("o_" + std::to_string(frame) + ".exr")) << where;
            }
            if (row.whileLoading) {
                EXPECT_TRUE(files.empty()) << where;
            } else {
                EXPECT_GE(files.size(), 3u) << where;
                EXPECT_LT(files.size(), static_cast<std::size_t>(kFrames)) << where;
            }
        }
    }
}

TEST(StopSignalTest, AReaderOfStderrThatGoesAwayStopsTheRun) {
    // `vextrel-render ... 2>&1 | head -c 10`; with SIGPIPE ignored, EPIPE tells the same.
    for (const bool ignored : {false, true}) {
        const std::string where = ignored ? "SIGPIPE ignored" : "SIGPIPE";
        const ScratchDir in;
        const ScratchDir out;
        for (int frame = 1; frame <= 30; ++frame) {
            clitest::writeFile(in / ("in_" + std::to_string(frame) + ".exr"), ::frame());
        }
        std::vector<std::string> launcher;
        if (ignored) {
            launcher = {"perl", "-e", "$SIG{PIPE} = 'IGNORE'; exec @ARGV or die"};
        }
        clitest::RunningProgram render(VEXTREL_RENDER_EXE,
                                       {"--plugin", clitest::kProbeBundle, "--path", "cpu", "--set",
                                        "RenderMs=20", in / "in_%d.exr", out / "o_%d.exr"},
                                       {}, launcher, true);
        char head[10];
        std::size_t got = 0;
        while (got < sizeof head) {
            const ssize_t n = ::read(render.errPipe(), head + got, sizeof head - got);
            ASSERT_GT(n, 0) << where;
            got += static_cast<std::size_t>(n);
        }
        ::close(render.errPipe());
        const clitest::Run run = render.wait();
        EXPECT_EQ(run.killedBy, 0) << where;
        EXPECT_EQ(run.exitCode, 128 + SIGPIPE) << where;
        EXPECT_EQ(hidden(out), std::vector<std::string>{}) << where;
        EXPECT_LT(out.files().size(), 30u) << where;
    }
}

TEST(StopSignalTest, ACtrlCWhileAMovieIsFinishedStopsFfmpegAndLeavesNoFile) {
    // A stand-in for ffmpeg that holds the movie open: once it has read every frame (the
    // finish of a GIF or an mp4 takes that long), or without reading any (a writer blocked
    // on it). Its own child, `sleep`, shows that the whole process group ends.
    const ScratchDir tools;
    const std::string fake = tools / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "for last; do :; done\n"
                           "echo $$ > \"$FAKE_FFMPEG_PID\"\n"
                           "if [ \"$FAKE_FFMPEG_READS\" = 1 ]; then cat > \"$last\"; "
                           "else : > \"$last\"; fi\n"
                           "sleep 60\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    struct Case {
        const char* name;
        bool reads;
        int signals;
    };
    const Case cases[] = {
        {"finishing, one SIGINT", true, 1},
        {"finishing, two SIGINTs", true, 2},
        {"blocked writing, two SIGINTs", false, 2},
    };
    for (const Case& row : cases) {
        for (const char* threads : {"1", "3"}) {
            const std::string where = std::string(row.name) + " on " + threads;
#if defined(__SANITIZE_THREAD__)
            // ThreadSanitizer runs a handler only once the system call that the signal came
            // in has returned; a send() restarted after it (SA_RESTART) returns only when the
            // stand-in ends, a minute later.
            if (!row.reads && threads == std::string("1")) {
                continue;
            }
#endif
            const ScratchDir dir;
            clitest::writeFile(dir / "in.exr", frame(320, 240));
            const std::string pidFile = tools / "pid";
            std::filesystem::remove(pidFile);
            clitest::RunningProgram render(
                VEXTREL_RENDER_EXE,
                {"--plugin", clitest::kProbeBundle, "--path", "cpu", "--threads", threads,
                 "--frames", "1-3", dir / "in.exr", dir / "out.mp4"},
                {{"PATH", tools.path().string() + ":" + std::getenv("PATH")},
                 {"FAKE_FFMPEG_PID", pidFile},
                 {"FAKE_FFMPEG_READS", row.reads ? "1" : ""}});
            ASSERT_TRUE(waitForFile(pidFile)) << where;
            if (row.reads) {
                ASSERT_TRUE(render.waitForErr("3/3 frames")) << where;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (int i = 0; i < row.signals; ++i) {
                ::kill(render.pid(), SIGINT);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            const clitest::Run run = render.wait();
            expectStoppedCleanly(run, 130, where);
            pid_t group = 0;
            std::ifstream(pidFile) >> group;
            ASSERT_GT(group, 0) << where;
            EXPECT_EQ(liveProcessesIn(group), 0) << where << ": ffmpeg's group is still running";
            EXPECT_EQ(dir.files(), std::set<std::string>{"in.exr"}) << where;
        }
    }
}

TEST(StopSignalTest, TwoCtrlCsWhileFfmpegEncodesAGifLeaveNothingBehind) {
    const ScratchDir dir;
    clitest::writeFile(dir / "in.png", frame(640, 360), OIIO::TypeDesc::UINT8);
    // A GIF is encoded once every frame is in: the finish takes most of the time.
    clitest::RunningProgram render(VEXTREL_RENDER_EXE,
                                   {"--plugin", clitest::kProbeBundle, "--path", "cpu", "--frames",
                                    "0-59", dir / "in.png", dir / "out.gif"});
    ASSERT_TRUE(render.waitForErr("60/60 frames"));
    for (int i = 0; i < 2; ++i) {
        ::kill(render.pid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const clitest::Run run = render.wait();
    expectStoppedCleanly(run, 130, "GIF");
    EXPECT_EQ(processesMentioning(dir.path().string()), std::vector<std::string>{});
    EXPECT_EQ(dir.files(), std::set<std::string>{"in.png"});
}

} // namespace
