// vextrel-scenario: one fixed run of the Vextrel bundle in our host, built for Windows (the
// bundle is opened with LoadLibrary) and natively for Linux (dlopen), so that the two builds'
// outputs can be compared byte for byte.
//
//   vextrel-scenario <bundle folder> <output folder>
//
// Load, describe, describe in both contexts, create a filter instance, render a generated frame
// with target-coloured blobs on the host-memory path, on the OpenCL path once by the full round
// trip (while the plug-in builds its kernels) and, after a wait, twice by the partial transfer
// (the second frame moves the blobs, so tracking carries objects over) and as a thumbnail,
// destroy, unload.
// Standard output: every action with its status, then every frame with its FNV-1a checksum;
// nothing in it depends on the platform. Each frame is also written to the output folder as
// <name>.rgba32f: raw little-endian float RGBA, bottom row first. Standard error: the OpenCL
// device. Exit status: 0 when every action succeeded and every check held, 1 otherwise, 2 on a
// usage or host error.

#include "ofxapi/OfxApi.h"
#include "ofxhost/Host.h"
#include "ofxhost/OpenClRuntime.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr OfxRectI kBounds{0, 0, 320, 180};
/// The effect's default target colour, (255, 100, 100) out of 255.
const float kTarget[3] = {1.0f, static_cast<float>(100.0 / 255.0),
                          static_cast<float>(100.0 / 255.0)};

struct Blob {
    int x, y, radius;
};
const std::vector<Blob> kBlobs = {{40, 30, 9},  {150, 50, 7},  {260, 40, 10},
                                  {70, 130, 8}, {190, 140, 9}, {290, 150, 6}};

/// A frame every build computes identically: an exact gradient (quotients are correctly rounded
/// everywhere), and discs of the target colour moved by `shift` pixels.
ofxhost::ImageBuffer sourceFrame(int shift) {
    ofxhost::ImageBuffer frame(kBounds);
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            float* pixel = frame.at(x, y);
            pixel[0] = static_cast<float>(x) / static_cast<float>(frame.width());
            pixel[1] = static_cast<float>(y) / static_cast<float>(frame.height());
            pixel[2] = 0.25f;
            pixel[3] = 1.0f;
            for (const Blob& blob : kBlobs) {
                const int dx = x - blob.x - shift;
                const int dy = y - blob.y - shift / 2;
                if (dx * dx + dy * dy <= blob.radius * blob.radius) {
                    pixel[0] = kTarget[0];
                    pixel[1] = kTarget[1];
                    pixel[2] = kTarget[2];
                }
            }
        }
    }
    return frame;
}

std::uint64_t fnv1a(const ofxhost::ImageBuffer& frame) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame.pixels.data());
    for (std::size_t i = 0; i < frame.byteSize(); ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

/// True when `output` is `source` with some colour drawn over it: the overlay never writes alpha.
bool showsOverlay(const ofxhost::ImageBuffer& output, const ofxhost::ImageBuffer& source) {
    bool drawn = false;
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        if (output.pixels[i] == source.pixels[i]) {
            continue;
        }
        if (i % 4 == 3) {
            return false;
        }
        drawn = true;
    }
    return drawn;
}

class Scenario {
public:
    explicit Scenario(std::filesystem::path outputDir) : outputDir_(std::move(outputDir)) {}

    /// Prints and remembers a failed check.
    void check(bool held, const std::string& what) {
        if (!held) {
            std::cout << "check failed: " << what << '\n';
            ok_ = false;
        }
    }

    /// Renders `source` at `time` on `path` into a fresh output frame, prints and writes it.
    ofxhost::ImageBuffer render(ofxhost::Instance& instance, const std::string& name,
                                ofxhost::RenderPath path, double time,
                                const ofxhost::ImageBuffer& source) {
        // A fill the effect never writes, so an untouched output shows in the checks.
        ofxhost::ImageBuffer output(kBounds, -1.0f);
        ofxhost::RenderRequest request;
        request.time = time;
        request.window = kBounds;
        request.path = path;
        request.inputs = {ofxhost::InputFrame{"Source", &source, std::nullopt}};
        request.output = &output;
        const OfxStatus status = instance.render(request);
        check(actionSucceeded(status), name + " render");
        char checksum[17];
        std::snprintf(checksum, sizeof checksum, "%016llx",
                      static_cast<unsigned long long>(fnv1a(output)));
        std::cout << "frame " << name << ' ' << ofxStatusName(status) << ' ' << checksum << '\n';
        std::ofstream file(outputDir_ / (name + ".rgba32f"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(output.pixels.data()),
                   static_cast<std::streamsize>(output.byteSize()));
        check(static_cast<bool>(file), "writing " + name + ".rgba32f");
        return output;
    }

    bool ok() const noexcept { return ok_; }

private:
    std::filesystem::path outputDir_;
    bool ok_ = true;
};

/// The OpenCL device, or why there is none.
std::optional<std::string> openClProblem(ofxhost::Host& host) {
    try {
        std::cerr << "OpenCL device: " << host.openCl().deviceName() << '\n';
        return std::nullopt;
    } catch (const ofxhost::HostError& error) {
        return error.what();
    }
}

int run(const std::filesystem::path& bundle, const std::filesystem::path& outputDir) {
    std::filesystem::create_directories(outputDir);
    Scenario scenario(outputDir);
    ofxhost::HostOptions options;
    options.cpuCount = 2;
    ofxhost::Host host(options);
    ofxhost::Plugin plugin = host.load(bundle);
    plugin.load();
    plugin.describe();
    plugin.describeInContext(kOfxImageEffectContextFilter);
    plugin.describeInContext(kOfxImageEffectContextGeneral);
    {
        ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
        // Settings that take more of the drawing code than the defaults do.
        instance.setParam("TriToneColors", true);
        instance.setParam("LineCurvature", 35.0);
        instance.setParam("FadeByDistance", 40.0);
        instance.setParam("LabelDensity", 100.0);

        const ofxhost::ImageBuffer first = sourceFrame(0);
        const ofxhost::ImageBuffer second = sourceFrame(6);
        const ofxhost::ImageBuffer copied =
            scenario.render(instance, "host-memory", ofxhost::RenderPath::HostMemory, 12.0, first);
        scenario.check(copied.pixels == first.pixels, "host-memory output is the source");
        if (const std::optional<std::string> problem = openClProblem(host)) {
            std::cout << "OpenCL renders impossible: " << *problem << '\n';
            scenario.check(false, "OpenCL usable");
        } else {
            // The first OpenCL render starts the build of the plug-in's kernels and takes the
            // full round trip; after the wait the renders take the partial transfer. Both
            // paths must give the frames of the other platform.
            const ofxhost::ImageBuffer drawn0 =
                scenario.render(instance, "opencl-0", ofxhost::RenderPath::OpenCl, 12.0, first);
            scenario.check(showsOverlay(drawn0, first), "opencl-0 shows an overlay");
            std::this_thread::sleep_for(std::chrono::seconds(3));
            const ofxhost::ImageBuffer drawn1 =
                scenario.render(instance, "opencl-1", ofxhost::RenderPath::OpenCl, 12.0, first);
            scenario.check(showsOverlay(drawn1, first), "opencl-1 shows an overlay");
            const ofxhost::ImageBuffer drawn2 =
                scenario.render(instance, "opencl-2", ofxhost::RenderPath::OpenCl, 13.0, second);
            scenario.check(showsOverlay(drawn2, second), "opencl-2 shows an overlay");
            const ofxhost::ImageBuffer thumbnail = scenario.render(
                instance, "thumbnail", ofxhost::RenderPath::OpenClThumbnail, 13.0, second);
            scenario.check(thumbnail.pixels == second.pixels, "thumbnail output is the source");
        }
        instance.destroy();
    }
    plugin.unload();
    for (const ofxhost::ActionRecord& action : plugin.actions()) {
        std::cout << "action " << action.action << ' ' << ofxStatusName(action.status) << '\n';
        scenario.check(actionSucceeded(action.status), action.action);
    }
    return scenario.ok() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vextrel-scenario <bundle folder> <output folder>\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::cout << "host error: " << error.what() << '\n';
        return 2;
    }
}
