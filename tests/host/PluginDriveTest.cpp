#include "ofxhost/Host.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using ofxhost::Host;
using ofxhost::HostError;
using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using ofxhost::RenderRequest;

// Path of the test bundle, which the build must supply as a macro.
constexpr const char* kBundle = HOST_TEST_BUNDLE;

// Fills a frame with values from 0 up to 1. The seed is fixed, so a failing run can be repeated
// with the same pixels.
ImageBuffer noise(OfxRectI bounds, unsigned int seed) {
    ImageBuffer frame(bounds);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(0.0f, 1.0f);
    for (float& value : frame.pixels) {
        value = sample(random);
    }
    return frame;
}

// Reduces the action log to names in the order they were sent; the statuses are dropped.
std::vector<std::string> actionNames(const ofxhost::Plugin& plugin) {
    std::vector<std::string> names;
    for (const auto& record : plugin.actions()) {
        names.push_back(record.action);
    }
    return names;
}

TEST(HostLibraryTest, UnloadablePathsGiveAClearError) {
    // The name is fixed, so a run that stops early leaves files behind. The next run copes,
    // because create_directories accepts existing directories and the junk file is simply
    // rewritten.
    const auto scratch = std::filesystem::temp_directory_path() / "ofxhost-library-test";
    std::filesystem::create_directories(scratch / "Plain");
    std::filesystem::create_directories(scratch / "Empty.ofx.bundle");
    std::ofstream(scratch / "Junk.ofx") << "not a shared library";
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // Each row fails at a different point: nothing at the path, a bundle without its inner
    // directory, a directory that is no bundle, and a file the system loader rejects. Messages are
    // matched by substring, so paths and loader text may vary.
    const Case cases[] = {
        {scratch / "Missing.ofx.bundle", "no file"},
        {scratch / "Empty.ofx.bundle", "Contents"},
        {scratch / "Plain", "not an OpenFX bundle"},
        {scratch / "Junk.ofx", "cannot load OpenFX plug-in"},
    };
    Host host;
    for (const Case& row : cases) {
        try {
            host.load(row.path);
            // Reached only when load did not throw, which is itself the failure.
            ADD_FAILURE() << row.path << " loaded";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << error.what();
        }
    }
    // The bundle exports a single plug-in at index 0, so index 1 is out of range.
    EXPECT_THROW(host.load(kBundle, 1), HostError);
    std::filesystem::remove_all(scratch);
}

TEST(HostPluginDriveTest, DescribesAndRecordsWhatThePlugInWrote) {
    Host host;
    ofxhost::Plugin plugin = host.load(kBundle);
    EXPECT_STREQ(plugin.record().pluginIdentifier, "org.vextrel.test.GainCopy");
    EXPECT_EQ(plugin.library().numberOfPlugins(), 1);
    // Only this action is requested, yet the log lists load and describe before it: the Plugin
    // first runs the earlier steps that are still due.
    ASSERT_EQ(plugin.describeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    EXPECT_EQ(actionNames(plugin),
              (std::vector<std::string>{kOfxActionLoad, kOfxActionDescribe,
                                        kOfxImageEffectActionDescribeInContext}));

    const ofxhost::PropertySet& effect = plugin.descriptor().properties();
    EXPECT_EQ(
        effect.strings(kOfxImageEffectPropSupportedContexts),
        (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    std::vector<std::string> written;
    // The log holds what the plug-in itself wrote, in order, not the defaults the host put there.
    // Changing the order of writes in the plug-in's describe therefore breaks the comparison
    // below.
    for (const auto& write : effect.writes()) {
        written.push_back(write.name + "[" + std::to_string(write.index) + "]=" + write.value);
    }
    EXPECT_EQ(written, (std::vector<std::string>{
                           "OfxPropLabel[0]=Gain copy",
                           "OfxImageEffectPropSupportedContexts[0]=OfxImageEffectContextFilter",
                           "OfxImageEffectPropSupportedContexts[1]=OfxImageEffectContextGeneral",
                           "OfxImageEffectPropSupportedPixelDepths[0]=OfxBitDepthFloat",
                           "OfxImageEffectPropOpenCLRenderSupported[0]=true"}));

    // Each context has a descriptor of its own. In this step the plug-in writes only to clip and
    // parameter properties, so the effect's own write log stays empty.
    const ofxhost::Effect& filter = plugin.descriptor(kOfxImageEffectContextFilter);
    ASSERT_EQ(filter.clips().size(), 2u);
    EXPECT_EQ(filter.clips()[0]->name(), "Source");
    EXPECT_EQ(filter.clips()[1]->properties().strings(kOfxImageEffectPropSupportedComponents),
              std::vector<std::string>{kOfxImageComponentRGBA});
    ASSERT_EQ(filter.params().params().size(), 1u);
    EXPECT_EQ(filter.params().params()[0]->properties().getDouble(kOfxParamPropDefault), 1.0);
    EXPECT_TRUE(filter.properties().writes().empty());

    ASSERT_EQ(plugin.unload(), kOfxStatOK);
    // Unloading discards the descriptors, so asking for one throws. The plug-in can still be
    // described again afterwards.
    EXPECT_THROW(plugin.descriptor(), HostError);
    EXPECT_EQ(plugin.describe(), kOfxStatOK);
    EXPECT_EQ(actionNames(plugin).back(), kOfxActionDescribe);
}

TEST(HostPluginDriveTest, FaultsReachThePlugIn) {
    Host host;
    // Without this suite the plug-in's load action fails. The later describe call returns that
    // status, and the plug-in does not count as loaded.
    host.faults().missingSuites.insert(kOfxMultiThreadSuite);
    ofxhost::Plugin lacking = host.load(kBundle);
    EXPECT_EQ(lacking.describe(), kOfxStatErrMissingHostFeature);
    EXPECT_FALSE(lacking.loaded());

    // Faults belong to the host and persist across plug-ins, so the first one has to be cleared
    // before the next load.
    host.faults().missingSuites.clear();
    // The two flags refuse writes and allow reads, and the last field limits the fault to clip
    // descriptors. The plug-in's first clip definition therefore fails inside describeInContext.
    host.faults().properties.push_back({kOfxImageEffectPropSupportedComponents,
                                        kOfxStatErrUnsupported, true, false,
                                        ofxhost::SetKind::ClipDescriptor});
    ofxhost::Plugin refused = host.load(kBundle);
    EXPECT_EQ(refused.describeInContext(kOfxImageEffectContextFilter), kOfxStatErrUnsupported);
    try {
        // Creating an instance depends on a described context, so the exception names the describe
        // action that failed and not the creation.
        refused.createInstance(kOfxImageEffectContextFilter);
        ADD_FAILURE() << "instance created";
    } catch (const ofxhost::ActionError& error) {
        EXPECT_EQ(error.status(), kOfxStatErrUnsupported);
        EXPECT_EQ(error.action(), kOfxImageEffectActionDescribeInContext);
    }
}

// Gives each test a loaded plug-in with one filter instance and a pair of equally sized frames.
// The host, plug-in and instance are declared in order of dependence, so they are destroyed in the
// reverse order.
class HostRenderTest : public ::testing::Test {
protected:
    static ofxhost::HostOptions threeCpus() {
        ofxhost::HostOptions options;
        // A fixed count keeps the thread expectations independent of the machine.
        options.cpuCount = 3;
        return options;
    }

    Host host{threeCpus()};
    ofxhost::Plugin plugin = host.load(kBundle);
    ofxhost::Instance instance = plugin.createInstance(kOfxImageEffectContextFilter);
    // The frame is 64 by 32 pixels and starts at negative coordinates, so addressing that forgets
    // to subtract the origin shows up as wrong pixels.
    ImageBuffer source = noise({-8, -4, 56, 28}, 1);
    // Filled with -1, which no non-negative gain can produce from this source, so untouched pixels
    // can be recognised.
    ImageBuffer output{{-8, -4, 56, 28}, -1.0f};

    // Builds a request over the whole frame. It points at the fixture's buffers and does not own
    // them.
    RenderRequest request(RenderPath path, OfxTime time = 0.0) {
        RenderRequest r;
        r.time = time;
        r.window = source.bounds;
        r.path = path;
        r.inputs = {{"Source", &source, std::nullopt}};
        r.output = &output;
        return r;
    }
};

TEST_F(HostRenderTest, InstanceIsMadeFromTheDescriptors) {
    EXPECT_EQ(instance.properties().getString(kOfxImageEffectPropContext),
              kOfxImageEffectContextFilter);
    EXPECT_EQ(instance.clip("Source").properties().getInt(kOfxImageClipPropThumbnail), 0);
    EXPECT_EQ(instance.clip("Output").properties().getString(kOfxImageEffectPropPixelDepth),
              kOfxBitDepthFloat);
    EXPECT_EQ(instance.param("Gain").properties().getString(kOfxPropType),
              kOfxTypeParameterInstance);
    EXPECT_EQ(instance.param("Gain").valueAt(0), std::vector<double>{1.0});
    EXPECT_THROW(instance.param("Missing"), HostError);
    // Gain has one component, so two values are refused.
    EXPECT_THROW(instance.setParam("Gain", std::vector<double>{1, 2}), HostError);

    // Both settings come before createInstance, and the new instance's clips show them: no
    // thumbnail property on one and a byte depth on the other.
    host.faults().noThumbnailProperty = true;
    host.faults().clipFormat["Output"] = {kOfxBitDepthByte, ""};
    ofxhost::Instance lacking = plugin.createInstance(kOfxImageEffectContextGeneral);
    EXPECT_FALSE(lacking.clip("Source").properties().has(kOfxImageClipPropThumbnail));
    EXPECT_EQ(lacking.clip("Output").properties().getString(kOfxImageEffectPropPixelDepth),
              kOfxBitDepthByte);
}

TEST_F(HostRenderTest, HostMemoryRenderReadsKeyedParametersAtTheRenderTime) {
    instance.setParamKey("Gain", 0.0, 1.0);
    instance.setParamKey("Gain", 10.0, 3.0);
    // Time 5 lies halfway between gain 1 at time 0 and gain 3 at time 10, so every sample is
    // doubled. Doubling a float is exact here, which allows a plain equality check.
    ASSERT_EQ(instance.render(request(RenderPath::HostMemory, 5.0)), kOfxStatOK);
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        ASSERT_EQ(output.pixels[i], source.pixels[i] * 2.0f) << i;
    }
    EXPECT_EQ(instance.outstandingImages(), 0);
    ASSERT_FALSE(host.multiThreadCalls().empty());
    // The plug-in asks the host for its CPU count and requests that many threads, hence the 3 from
    // the fixture.
    EXPECT_EQ(host.multiThreadCalls().back().requested, 3u);
    EXPECT_EQ(plugin.actions().back().action, kOfxImageEffectActionRender);
    EXPECT_EQ(plugin.actions().back().status, kOfxStatOK);
}

TEST_F(HostRenderTest, FailuresComeBackAsStatusesAndReleaseImages) {
    struct Case {
        const char* name;
        std::function<void(ofxhost::Faults&)> fault;
        RenderPath path;
        OfxStatus expected;
    };
    // The plug-in fetches its output before its source. When the source fetch fails, one image is
    // already held and must still be released, which the check for zero outstanding images
    // catches.
    const Case cases[] = {
        {"source fetch", [](auto& f) { f.imageFetchStatus["Source"] = kOfxStatErrMemory; },
         RenderPath::HostMemory, kOfxStatErrMemory},
        {"output fetch", [](auto& f) { f.imageFetchStatus["Output"] = kOfxStatFailed; },
         RenderPath::HostMemory, kOfxStatFailed},
        {"parameter read", [](auto& f) { f.paramReadStatus["Gain"] = kOfxStatErrBadHandle; },
         RenderPath::HostMemory, kOfxStatErrBadHandle},
        {"CUDA", [](auto&) {}, RenderPath::Cuda, kOfxStatErrUnsupported},
        {"Metal", [](auto&) {}, RenderPath::Metal, kOfxStatErrUnsupported},
    };
    for (const Case& row : cases) {
        // Resets every fault, so a row sees only its own.
        host.faults() = {};
        row.fault(host.faults());
        EXPECT_EQ(instance.render(request(row.path)), row.expected) << row.name;
        EXPECT_EQ(instance.outstandingImages(), 0) << row.name;
    }
    // The original fill is still in place after all the rows, so none of the failed renders wrote
    // this sample.
    EXPECT_EQ(output.pixels[0], -1.0f);
}

TEST_F(HostRenderTest, ARowTooLongForOpenFxsIntRowBytesIsNotHandedOut) {
    // Frames of no rows: the widths alone count, and nothing is allocated.
    struct Case {
        int width;
        OfxStatus expected;
        int rowBytes; ///< stated to the plug-in; 0 when no image is handed out
    };
    const Case cases[] = {
        {(1 << 27) - 1, kOfxStatOK, ((1 << 27) - 1) * 16},
        {1 << 27, kOfxStatErrImageFormat, 0}, // 2^31 bytes: an int wrapped to negative here
        {INT_MAX, kOfxStatErrImageFormat, 0},
    };
    for (const Case& c : cases) {
        int stated = 0;
        host.faults().imageRecord = [&](const std::string&, ofxhost::PropertySet& image) {
            stated = image.getInt(kOfxImagePropRowBytes);
        };
        ImageBuffer wideSource({0, 0, c.width, 0});
        ImageBuffer wideOutput({0, 0, c.width, 0});
        RenderRequest wide = request(RenderPath::HostMemory);
        wide.window = wideSource.bounds;
        wide.inputs = {{"Source", &wideSource, std::nullopt}};
        wide.output = &wideOutput;
        EXPECT_EQ(instance.render(wide), c.expected) << c.width;
        EXPECT_EQ(stated, c.rowBytes) << c.width;
        EXPECT_EQ(instance.outstandingImages(), 0) << c.width;
    }
}

TEST_F(HostRenderTest, MalformedRequestsAreRefusedByTheHost) {
    RenderRequest noOutput = request(RenderPath::HostMemory);
    // Mistakes in the request itself surface as a HostError, whereas failures inside the plug-in
    // come back as statuses.
    noOutput.output = nullptr;
    EXPECT_THROW(instance.render(noOutput), HostError);
    ImageBuffer shortFrame = source;
    // The bounds call for 64 * 32 * 4 = 8192 floats. With one removed, the buffer no longer agrees
    // with its bounds.
    shortFrame.pixels.pop_back();
    RenderRequest inconsistent = request(RenderPath::HostMemory);
    inconsistent.inputs[0].frame = &shortFrame;
    EXPECT_THROW(instance.render(inconsistent), HostError);
}

TEST_F(HostRenderTest, ImageSuiteQueriesOnTheInstance) {
    const auto& effects =
        *static_cast<const OfxImageEffectSuiteV1*>(host.fetchSuite(kOfxImageEffectSuite, 1));
    // The first two queries answer 0 and the third answers 1.
    instance.setAbortAfter(2);
    OfxImageEffectHandle handle = instance.effect().handle();
    // The braces matter: elements of an initializer list are evaluated from left to right, so the
    // three abort calls happen in a known order.
    EXPECT_EQ(
        std::vector<int>({effects.abort(handle), effects.abort(handle), effects.abort(handle)}),
        (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(instance.abortQueries(), 3);
    OfxRectD bounds{};
    ASSERT_EQ(effects.clipGetRegionOfDefinition(instance.clip("Source").handle(), 0, &bounds),
              kOfxStatOK);
    // Outside a render the region does not follow the fixture's source, which ends at x 56.
    EXPECT_EQ(bounds.x2, 1920.0);
    OfxPropertySetHandle image = nullptr;
    EXPECT_EQ(effects.clipGetImage(instance.clip("Source").handle(), 0, nullptr, &image),
              kOfxStatFailed);
    // This is a valid property set handle but not an image, so the release must refuse it.
    EXPECT_EQ(effects.clipReleaseImage(instance.properties().handle()), kOfxStatErrBadHandle);
    // The plug-in does not handle this action and gives the default reply; the time comes back as
    // it was passed in.
    const ofxhost::IdentityResult identity = instance.isIdentity(4.0, source.bounds);
    EXPECT_EQ(identity.status, kOfxStatReplyDefault);
    EXPECT_EQ(identity.time, 4.0);
    EXPECT_EQ(instance.destroy(), kOfxStatOK);
    EXPECT_EQ(plugin.actions().back().action, kOfxActionDestroyInstance);
}

TEST(HostConcurrencyTest, InstancesRenderAtTheSameTimeOnDifferentThreads) {
    Host host;
    ofxhost::Plugin plugin = host.load(kBundle);
    const ImageBuffer source = noise({0, 0, 128, 64}, 7);
    std::vector<ofxhost::Instance> instances;
    for (int i = 0; i < 3; ++i) {
        // Instances are created one after another on this thread, and only the rendering overlaps.
        // Their gains are 1, 2 and 3.
        instances.push_back(plugin.createInstance(kOfxImageEffectContextGeneral));
        instances.back().setParam("Gain", 1.0 + i);
    }
    // One counter per thread, sized before the threads start, so each thread writes only its own
    // element and needs no lock.
    std::vector<int> mismatches(instances.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. All else is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, i] {
            for (int frame = 0; frame < 10; ++frame) {
                ImageBuffer output(source.bounds);
                RenderRequest request;
                request.time = frame;
                request.window = source.bounds;
                request.inputs = {{"Source", &source, std::nullopt}};
                request.output = &output;
                // Even frames use host memory and odd ones OpenCL, so each instance switches
                // between both paths five times over.
                request.path = frame % 2 ? RenderPath::OpenCl : RenderPath::HostMemory;
                const float gain = 1.0f + static_cast<float>(i);
                // A failed render adds one, and so does each wrong sample; zero means every frame
                // was right.
                mismatches[i] += instances[i].render(request) != kOfxStatOK;
                for (std::size_t k = 0; k < source.pixels.size(); ++k) {
                    mismatches[i] += output.pixels[k] != source.pixels[k] * gain;
                }
            }
        });
    }
    // The counters may be read only after all threads have finished.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(instances.size(), 0));
    for (const ofxhost::Instance& instance : instances) {
        EXPECT_EQ(instance.outstandingImages(), 0);
    }
}

} // namespace
