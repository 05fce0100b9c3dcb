// vextrel-preview's server through an HTTP client: every parameter kind set and read back,
// each bad request refused with its status and no change, render failures with the plug-in's
// status, frames equal to what vextrel-render writes with the command line the page shows
// (also after the look changes and the history renders again), and the program's error lines.

#include "CliTestSupport.h"
#include "PreviewServer.h"
#include "PreviewSession.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace {

using clitest::ScratchDir;
using nlohmann::json;
using namespace rendercli;

const std::string kProbe = "org.vextrel.test.CliProbe";

/// A preview of `frames` EXR frames from `image(frame)` served on a free port, with a client
/// that carries the token.
class Served {
public:
    /// `wrap`, when given, stands between the frames' files and the preview.
    using Wrap = std::function<std::unique_ptr<FrameSource>(std::unique_ptr<FrameSource>)>;
    Served(const std::string& bundle, ofxhost::RenderPath path, int frames,
           const std::function<clitest::FileImage(int)>& image, const Wrap& wrap = {}) {
        for (int frame = 0; frame < frames; ++frame) {
            clitest::writeFile(dir / ("in" + std::to_string(frame) + ".exr"), image(frame));
        }
        source_ = openSource(dir / "in%d.exr");
        if (wrap) {
            source_ = wrap(std::move(source_));
        }
        ofxhost::HostOptions options;
        options.openClSharedFrames = true;
        host_ = std::make_unique<ofxhost::Host>(options);
        PreviewSetup setup;
        setup.source = source_.get();
        setup.bundle = bundle;
        setup.path = path;
        setup.range = setup.available = source_->available();
        setup.memoryLimit = std::uint64_t{1} << 30;
        session = std::make_unique<PreviewSession>(*host_, setup);
        PreviewServerSetup serverSetup;
        serverSetup.commandBefore = {VEXTREL_RENDER_EXE, "--plugin", bundle, "--path",
                                     path == ofxhost::RenderPath::HostMemory ? "cpu" : "opencl"};
        serverSetup.commandAfter = {dir / "in%d.exr", dir / "look%d.png"};
        serverSetup.maxBody = 4096;
        server = std::make_unique<PreviewServer>(*session, serverSetup);
        thread_ = std::thread([this] { server->run(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_default_headers({{"Cookie", "vextrel_token=" + server->token()}});
    }
    ~Served() {
        server->stop();
        thread_.join();
    }

    json look() { return json::parse(client->Get("/api/look")->body); }
    httplib::Result post(const std::string& body) {
        return client->Post("/api/look", body, "application/json");
    }
    httplib::Result postLook(const json& values, const json& keys = json::object()) {
        return post(json{
            {"effect", session->description().identifier},
            {"version", "1.0"},
            {"values", values},
            {"keys",
             keys}}.dump());
    }
    /// The frame the server shows, decoded.
    clitest::FileImage frame(int number) {
        const httplib::Result shown = client->Get("/api/frame?frame=" + std::to_string(number));
        EXPECT_EQ(shown->status, 200) << shown->body;
        const std::string path = dir / "shown.png";
        std::ofstream(path, std::ios::binary) << shown->body;
        return clitest::readFile(path);
    }
    /// Runs the command line the page shows and reads its frame `number`.
    clitest::FileImage rendered(int number) {
        const clitest::Run run = clitest::runProgram("/bin/sh", {"-c", look()["command"]});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return clitest::readFile(dir / ("look" + std::to_string(number) + ".png"));
    }

    // Made in this order, destroyed in the reverse one.
    ScratchDir dir;

private:
    std::unique_ptr<FrameSource> source_;
    std::unique_ptr<ofxhost::Host> host_;

public:
    std::unique_ptr<PreviewSession> session;
    std::unique_ptr<PreviewServer> server;
    std::unique_ptr<httplib::Client> client;

private:
    std::thread thread_;
};

clitest::FileImage grey(int frame) {
    return clitest::makeImage(8, 6, 4, [frame](int x, int y, int c) {
        return c == 3 ? 1.0f : static_cast<float>(frame * 7 + x + y * 8 + c) / 64.0f;
    });
}

std::string errorOf(const httplib::Result& result) {
    return json::parse(result->body).value("error", "");
}

void expectSamePixels(const clitest::FileImage& a, const clitest::FileImage& b,
                      const std::string& what) {
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.channels, b.channels) << what;
    EXPECT_EQ(a.format, b.format) << what;
    EXPECT_TRUE(a.pixels == b.pixels) << what;
}

TEST(PreviewApiTest, EveryKindIsSetReadBackAndRendersAsTheCommandLineDoes) {
    Served served(clitest::kProbeBundle, ofxhost::RenderPath::HostMemory, 4, grey);
    const json values{{"Amount", "0.5"},   {"Count", "7"},
                      {"Enabled", "true"}, {"Mode", "Slow Motion"},
                      {"Tint", "#336699"}, {"Glow", "0,0.5,1,0.25"},
                      {"Offset", "-3,4"},  {"Caption", "it's \"here\""}};
    const json keys{{"Amount", {{"1", "0"}, {"3", "0.75"}}},
                    {"Offset", {{"0", "-3,4"}, {"2", "5,-6"}}}};
    json sent = values;
    sent.erase("Amount");
    sent.erase("Offset");
    const httplib::Result accepted = served.postLook(sent, keys);
    ASSERT_EQ(accepted->status, 200) << accepted->body;
    const json look = served.look();
    EXPECT_EQ(look["look"]["values"], sent);
    EXPECT_EQ(look["look"]["keys"], keys);
    EXPECT_EQ(look["look"]["effect"], kProbe);
    // Values equal to the default are not part of the look.
    ASSERT_EQ(served.postLook({{"Count", "3"}, {"Tint", "1,1,1"}, {"Caption", ""}})->status, 200);
    EXPECT_EQ(served.look()["look"]["values"], json::object());

    ASSERT_EQ(served.postLook(sent, keys)->status, 200);
    // Forward, the same frame again, then back: each equals vextrel-render's frame.
    for (int frame : {1, 3, 3, 0, 2}) {
        expectSamePixels(served.frame(frame), served.rendered(frame),
                         "frame " + std::to_string(frame));
    }
}

TEST(PreviewApiTest, BadRequestsAreRefusedWithTheirStatusAndChangeNothing) {
    Served served(clitest::kProbeBundle, ofxhost::RenderPath::HostMemory, 2, grey);
    ASSERT_EQ(served.postLook({{"Count", "5"}})->status, 200);
    const json before = served.look();
    const std::string effect = R"("effect":"org.vextrel.test.CliProbe","version":"1.0")";
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"{" + effect + R"(,"values":{"Count":"12"}})", 400, "out of range 0 .. 9"},
        {"{" + effect + R"(,"values":{"Count":"2.5"}})", 400, "expected whole numbers"},
        {"{" + effect + R"(,"values":{"Cont":"2"}})", 400, "unknown parameter \"Cont\""},
        {"{" + effect + R"(,"values":{"Mode":"Slow"}})", 400, "unknown option \"Slow\""},
        {"{" + effect + R"(,"keys":{"Count":{"9":"1"}}})", 400, "outside the clip's frames 0-1"},
        {"{" + effect + R"(,"values":{"Count":"1"},"keys":{"Count":{"0":"1"}}})", 400,
         "has both --set and --key"},
        {R"({"effect":"org.example.Other","version":"1.0"})", 400, "not for this effect"},
        {"{" + effect + R"(,"values":)", 400, "not JSON"},
        {"{" + effect + R"(,"values":{"Caption":")" + std::string(5000, 'x') + "\"}}", 413, ""},
    };
    for (const Case& row : cases) {
        const httplib::Result result = served.post(row.body);
        EXPECT_EQ(result->status, row.status) << row.body.substr(0, 80);
        if (row.status == 400) {
            EXPECT_NE(errorOf(result).find(row.message), std::string::npos) << result->body;
        }
    }
    EXPECT_EQ(served.look(), before);

    // Without the token, with a wrong one, or through another name: 403 for every route.
    const std::string authority = "127.0.0.1:" + std::to_string(served.server->port());
    const std::pair<httplib::Headers, std::string> refused[] = {
        {{}, "no valid token"},
        {{{"Cookie", "vextrel_token=" + std::string(32, '0')}}, "no valid token"},
        {{{"Cookie", "vextrel_token=" + served.server->token()}, {"Host", "rebound.example:80"}},
         "wrong Host"},
        {{{"Cookie", "vextrel_token=" + served.server->token()},
          {"Origin", "http://rebound.example"}},
         "other sites"},
    };
    for (const auto& [headers, message] : refused) {
        httplib::Client stranger("127.0.0.1", served.server->port());
        for (const char* path : {"/", "/page.js", "/api/look", "/api/frame?frame=0"}) {
            const httplib::Result result = stranger.Get(path, headers);
            EXPECT_EQ(result->status, headers.count("Origin") ? 200 : 403) << path << message;
        }
        const httplib::Result post = stranger.Post(
            "/api/look", headers, "{" + effect + R"(,"values":{"Count":"1"}})", "application/json");
        EXPECT_EQ(post->status, 403) << message;
        EXPECT_NE(errorOf(post).find(message), std::string::npos) << post->body;
    }
    EXPECT_EQ(served.look(), before);

    // The token in the address sets the cookie once and leaves the address.
    httplib::Client opener("127.0.0.1", served.server->port());
    const httplib::Result opened = opener.Get("/?token=" + served.server->token());
    EXPECT_EQ(opened->status, 303);
    EXPECT_EQ(opened->get_header_value("Location"), "/");
    EXPECT_NE(opened->get_header_value("Set-Cookie").find("HttpOnly; SameSite=Strict"),
              std::string::npos);
    EXPECT_EQ(opened->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(opener.Get("/?token=" + std::string(32, 'f'))->status, 403);
}

TEST(PreviewApiTest, ARenderFailureReportsThePlugInsStatusAndThePreviewRecovers) {
    Served served(clitest::kProbeBundle, ofxhost::RenderPath::HostMemory, 3, grey);
    ASSERT_EQ(served.postLook({{"FailAtFrame", "1"}})->status, 200);
    const httplib::Result failed = served.client->Get("/api/frame?frame=2");
    EXPECT_EQ(failed->status, 500);
    const json body = json::parse(failed->body);
    EXPECT_EQ(body["status"], "kOfxStatErrMemory");
    EXPECT_NE(body["error"].get<std::string>().find("failed to render frame 1"), std::string::npos);
    EXPECT_EQ(served.client->Get("/api/frame?frame=0")->status, 200);
    EXPECT_EQ(served.client->Get("/api/frame?frame=3")->status, 400);
    EXPECT_EQ(served.client->Get("/api/frame?frame=x")->status, 400);
    ASSERT_EQ(served.postLook({{"Amount", "0.25"}})->status, 200);
    expectSamePixels(served.frame(2), served.rendered(2), "after the failure");
}

/// A source whose reads wait while it is closed, so that a render can be held under way.
class GatedSource : public FrameSource {
public:
    explicit GatedSource(std::unique_ptr<FrameSource> files) : files_(std::move(files)) {}
    FrameRange available() const override { return files_->available(); }
    void check(const FrameRange& range) const override { files_->check(range); }
    FrameInfo read(int frame, ofxhost::ImageBuffer& pixels) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
        return files_->read(frame, pixels);
    }
    void open(bool open) {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    void awaitReader() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }

private:
    std::unique_ptr<FrameSource> files_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

TEST(PreviewApiTest, ChangesDuringARenderAreNotQueuedTheNewestLookRendersNext) {
    GatedSource* gate = nullptr;
    Served served(clitest::kProbeBundle, ofxhost::RenderPath::HostMemory, 2, grey,
                  [&](std::unique_ptr<FrameSource> files) {
                      auto gated = std::make_unique<GatedSource>(std::move(files));
                      gate = gated.get();
                      return gated;
                  });
    gate->open(false);
    auto request = [&](int frame) {
        httplib::Client client("127.0.0.1", served.server->port());
        client.set_default_headers({{"Cookie", "vextrel_token=" + served.server->token()}});
        const httplib::Result shown = client.Get("/api/frame?frame=" + std::to_string(frame));
        return std::pair{shown->status, shown->get_header_value("X-Frames-Rendered")};
    };
    // The first request renders, held at its first read; two more come in behind it, with a
    // change of look between them.
    auto first = std::async(std::launch::async, request, 1);
    gate->awaitReader();
    auto overtaken = std::async(std::launch::async, request, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(served.postLook({{"Amount", "0.25"}})->status, 200);
    auto newest = std::async(std::launch::async, request, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gate->open(true);
    EXPECT_EQ(first.get(), (std::pair<int, std::string>{200, "2"}));
    EXPECT_EQ(overtaken.get().first, 409);
    EXPECT_EQ(newest.get(), (std::pair<int, std::string>{200, "2"}));
    // Only the newest rendered since: the frame shown again is its render, of the newest look.
    const httplib::Result again = served.client->Get("/api/frame?frame=1");
    EXPECT_EQ(again->get_header_value("X-Frames-Rendered"), "0");
    expectSamePixels(served.frame(1), served.rendered(1), "the newest look");
}

TEST(PreviewApiTest, AChangedLookRendersTheHistoryAgainFromAFreshPlugIn) {
    // Two target-coloured discs that move: with slow tracking (5 pixels a frame at most) each
    // frame's overlay depends on the frames before it.
    const auto scene = [](int frame) {
        return clitest::makeImage(96, 64, 4, [frame](int x, int y, int c) {
            const int centres[2][2] = {{20 + 9 * frame, 20}, {70 - 9 * frame, 44 - 3 * frame}};
            for (const auto& centre : centres) {
                if (std::hypot(static_cast<float>(x - centre[0]),
                               static_cast<float>(y - centre[1])) < 6.0f) {
                    return c == 0 || c == 3 ? 1.0f : 100.0f / 255.0f;
                }
            }
            return c == 3 ? 1.0f : 0.1f;
        });
    };
    Served served(clitest::kVextrelBundle, ofxhost::RenderPath::OpenCl, 4, scene);
    const json look{{"TrackingSpeed", "0"}, {"MinBlobSize", "5"}};
    ASSERT_EQ(served.postLook(look)->status, 200);
    const clitest::FileImage first = served.frame(3);
    // Another look from the first frame, and the first look again: each as from a new process.
    ASSERT_EQ(served.postLook({{"TrackingSpeed", "0"}, {"LineWidth", "4"}})->status, 200);
    for (int frame : {0, 1}) {
        expectSamePixels(served.frame(frame), served.rendered(frame),
                         "another look, frame " + std::to_string(frame));
    }
    ASSERT_EQ(served.postLook(look)->status, 200);
    const clitest::FileImage again = served.frame(3);
    expectSamePixels(again, first, "the same look again");
    expectSamePixels(again, served.rendered(3), "vextrel-render");

    const clitest::Run alone = clitest::runProgram(
        "/bin/sh", {"-c", served.look()["command"].get<std::string>() + " --frames 3-3"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_NE(clitest::readFile(served.dir / "look3.png").pixels, first.pixels)
        << "the frames before shape frame 3, so a history that did not start afresh would show";
}

TEST(PreviewApiTest, AnEffectWithoutOpenClIsPreviewedInHostMemoryAsVextrelRenderChoosesIt) {
    // A copy effect that declares no OpenCL support: OpenCL buffers would be read as pixels.
    ::setenv("DECLARED_COPY", "no-opencl", 1);
    const ScratchDir dir;
    clitest::writeFile(dir / "in0.exr", clitest::makeImage(24, 16, 4, [](int x, int y, int c) {
                           return static_cast<float>(x * 7 + y * 3 + c) / 128.0f;
                       }));
    const std::unique_ptr<FrameSource> source = openSource(dir / "in%d.exr");
    ofxhost::Host host(ofxhost::HostOptions{});
    PreviewSetup setup;
    setup.source = source.get();
    setup.bundle = DECLARED_COPY_BUNDLE;
    setup.range = setup.available = source->available();
    setup.memoryLimit = std::uint64_t{1} << 30;
    PreviewSession session(host, setup);
    // --path opencl given: told so (without it, silently, as RenderPathTest shows).
    EXPECT_NE(session.choosePath(true).find("does not declare OpenCL"), std::string::npos);
    EXPECT_EQ(session.setup().path, ofxhost::RenderPath::HostMemory);
    EXPECT_EQ(session.render(0).png, session.source(0));
    ::unsetenv("DECLARED_COPY");
}

TEST(PreviewApiTest, TheProgramTakesRendersOptionsAndReportsAsItDoes) {
    const ScratchDir dir;
    clitest::writeFile(dir / "in.exr", grey(0));
    const std::string probe = clitest::kProbeBundle;
    std::ofstream(dir / "other.json") << R"({"effect":"org.example.Other","version":"1.0"})";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus", dir / "in.exr"}, "--bogus"},
        {{}, "INPUT is required"},
        {{"--plugin", probe, "--set", "Amont=1", dir / "in.exr"}, "unknown parameter \"Amont\""},
        {{"--plugin", probe, "--key", "Count@first=1", dir / "in.exr"}, "must be a frame number"},
        {{"--plugin", probe, "--settings", dir / "none.json", dir / "in.exr"},
         "cannot read settings file"},
        {{"--plugin", probe, "--settings", dir / "other.json", dir / "in.exr"},
         "the settings are for \"org.example.Other\" 1.0, not for this effect"},
        {{"--plugin", probe, dir / "missing.exr"}, "missing.exr: no such file"},
        {{"--plugin", dir / "None.ofx.bundle", dir / "in.exr"}, "no file"},
        {{"--plugin", probe, "--listen", "192.0.2.1", dir / "in.exr"},
         "cannot listen on 192.0.2.1"},
        {{"--plugin", probe, "--listen", "0.0.0.0", dir / "in.exr"},
         "--listen needs one address of this machine, not 0.0.0.0"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> renderArgs = args;
        const bool previewOnly = std::find(args.begin(), args.end(), "--listen") != args.end();
        if (previewOnly) {
            renderArgs.erase(renderArgs.begin() + 2, renderArgs.begin() + 4);
        }
        if (!args.empty()) {
            renderArgs.push_back(dir / "out.exr");
        }
        const clitest::Run preview = clitest::runProgram(VEXTREL_PREVIEW_EXE, args);
        const clitest::Run render = clitest::render(renderArgs);
        EXPECT_EQ(preview.err.rfind("vextrel-preview: error: ", 0), 0u) << preview.err;
        EXPECT_NE(preview.err.find(message), std::string::npos) << preview.err;
        EXPECT_EQ(preview.err.find('\n'), preview.err.size() - 1) << preview.err;
        if (!previewOnly && !args.empty()) {
            EXPECT_EQ(preview.exitCode, render.exitCode) << message;
            EXPECT_EQ(preview.err.substr(preview.err.find(": error: ")),
                      render.err.substr(render.err.find(": error: ")));
        }
    }
}

} // namespace
