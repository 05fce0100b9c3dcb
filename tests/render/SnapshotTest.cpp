// The render settings snapshot, seen through what an OpenCL render draws: each case sets
// parameters on the instance and must draw exactly what the overlay pass draws with the
// snapshot those values convert to, and not what a nearby wrong snapshot draws.

#include "LoadedEffect.h"
#include "RenderScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using ofxhost::ImageBuffer;
using ofxhost::RenderPath;
using vextrel::RenderSettings;
using vextrel::test::blobScene;
using vextrel::test::clearPluginTracking;
using vextrel::test::defaultsAt;
using vextrel::test::overlayReference;
using vextrel::test::renderOf;
using vextrel::test::sameBits;

// Both snapshot functions edit a fresh set of defaults at the case's time, so a case names just
// the fields it changes. The wrong snapshot is a near miss, such as rounding where the conversion
// truncates, and proves that the scene makes the setting visible.
struct Case {
    const char* name;
    double time;
    std::function<void(ofxhost::Instance&)> setParams;
    std::function<void(RenderSettings&)> expected;
    std::function<void(RenderSettings&)> wrong; ///< null: no snapshot may differ
};

// Labels on every node, so that text settings always show.
void labelAll(ofxhost::Instance& instance) {
    instance.setParam("LabelDensity", 100.0);
}
// The counterpart of the instance overload: a case that turns labels on in the instance must do so
// in its snapshots too, or the two drawings differ for a reason the case is not about.
void labelAll(RenderSettings& settings) {
    settings.labelDensity = 100.0f;
}

// Between the keys the expected value follows a straight line, 1 + 4 × time / 10: frame 5 gives 3
// and frame 7.5 gives 4. Frames 0 and 10 hit the keys themselves.
void lineWidthKeys(ofxhost::Instance& instance) {
    instance.setParamKey("LineWidth", 0.0, 1.0);
    instance.setParamKey("LineWidth", 10.0, 5.0);
}

TEST(RenderSnapshot, ParametersReachTheOverlayWithTheirConversions) {
    const Case cases[] = {
        {"TextSize 2.9 truncates to 2", 0.0,
         [](ofxhost::Instance& i) {
             labelAll(i);
             i.setParam("TextSize", 2.9);
         },
         [](RenderSettings& s) {
             labelAll(s);
             s.textSize = 2;
         },
         [](RenderSettings& s) {
             labelAll(s);
             // This is what rounding 2.9 to the nearest integer would give.
             s.textSize = 3;
         }},
        {"TextSize 0.5 truncates to 0, raised to 1", 0.0,
         [](ofxhost::Instance& i) {
             labelAll(i);
             i.setParam("TextSize", 0.5);
         },
         [](RenderSettings& s) {
             labelAll(s);
             s.textSize = 1;
         },
         [](RenderSettings& s) {
             labelAll(s);
             s.textSize = 2;
         }},
        {"ConnectType index 2 is None", 0.0,
         [](ofxhost::Instance& i) { i.setParam("ConnectType", 2); },
         [](RenderSettings& s) { s.connectType = vextrel::ConnectType::None; },
         [](RenderSettings& s) { s.connectType = vextrel::ConnectType::Lines; }},
        {"NodeShape index 0 is Filled Circle", 0.0,
         [](ofxhost::Instance& i) { i.setParam("NodeShape", 0); },
         [](RenderSettings& s) { s.nodeShape = vextrel::NodeShape::FilledCircle; },
         [](RenderSettings& s) { s.nodeShape = vextrel::NodeShape::CircleOutline; }},
        // Coordinates, Random Hex and Custom draw alike: Custom shows the index kept as is.
        {"LabelContent Custom stays 2", 0.0,
         [](ofxhost::Instance& i) {
             labelAll(i);
             i.setParam("LabelContent", 2);
         },
         [](RenderSettings& s) {
             labelAll(s);
             s.labelContent = vextrel::LabelContent::Custom;
         },
         [](RenderSettings& s) {
             labelAll(s);
             s.labelContent = vextrel::LabelContent::Sequential;
         }},
        {"keyed LineWidth at frame 0", 0.0, lineWidthKeys,
         [](RenderSettings& s) { s.lineWidth = 1.0f; },
         [](RenderSettings& s) { s.lineWidth = 5.0f; }},
        {"keyed LineWidth at frame 5", 5.0, lineWidthKeys,
         [](RenderSettings& s) { s.lineWidth = 3.0f; },
         [](RenderSettings& s) { s.lineWidth = 1.0f; }},
        {"keyed LineWidth at frame 7.5", 7.5, lineWidthKeys,
         [](RenderSettings& s) { s.lineWidth = 4.0f; },
         [](RenderSettings& s) { s.lineWidth = 1.0f; }},
        {"keyed LineWidth at frame 10", 10.0, lineWidthKeys,
         [](RenderSettings& s) { s.lineWidth = 5.0f; },
         [](RenderSettings& s) { s.lineWidth = 1.0f; }},
        {"RGB channels in order", 0.0,
         [](ofxhost::Instance& i) {
             // Three different values, so that a reversed channel order, as in the wrong snapshot,
             // changes the colour.
             i.setParam("NodeColor", std::vector<double>{0.2, 0.6, 0.9});
         },
         [](RenderSettings& s) {
             s.nodeColor = {0.2f, 0.6f, 0.9f};
         },
         [](RenderSettings& s) {
             s.nodeColor = {0.9f, 0.6f, 0.2f};
         }},
        {"boolean ShowLines off", 0.0, [](ofxhost::Instance& i) { i.setParam("ShowLines", false); },
         [](RenderSettings& s) { s.showLines = false; },
         [](RenderSettings& s) { s.showLines = true; }},
        {"integer MaxObjects 2", 0.0, [](ofxhost::Instance& i) { i.setParam("MaxObjects", 2); },
         [](RenderSettings& s) { s.maxObjects = 2; }, [](RenderSettings& s) { s.maxObjects = 3; }},
        {"time is the render time", 12.0, [](ofxhost::Instance& i) { labelAll(i); },
         [](RenderSettings& s) { labelAll(s); },
         [](RenderSettings& s) {
             labelAll(s);
             // One frame late: the labels must draw differently at 12 and 13, or the case could
             // not tell which time reached the snapshot.
             s.time = 13.0f;
         }},
        {"parameters the render does not read", 0.0,
         [](ofxhost::Instance& i) {
             // These values are set on the instance while the expected snapshot stays at the
             // defaults, so the drawing must not react to them. There is no wrong snapshot to
             // compare with.
             i.setParam("MasterIntensity", 0.0);
             i.setParam("MinBlobSize", 500.0);
             i.setParam("BoxPadding", 200.0);
             i.setParam("UniformBoxSize", true);
         },
         [](RenderSettings&) {}, nullptr},
    };
    // Four blobs are enough for a limit of 2 objects to draw something other than a limit of 3.
    const ImageBuffer source =
        blobScene({0, 0, 160, 120}, {{30, 30}, {100, 40}, {60, 90}, {130, 95}});
    vextrel::test::LoadedEffect effect;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance per case keeps parameter values and keys from carrying over to the next
        // one. The loaded effect is shared and outlives them.
        ofxhost::Instance instance = effect.filterInstance();
        c.setParams(instance);
        // Tracking state belongs to the module and not to the instance, so without this the render
        // would start from the objects of the case before, while the reference depends on the
        // source and the settings alone.
        ASSERT_EQ(clearPluginTracking(instance), kOfxStatOK);
        // The output starts at -1 rather than at a plausible colour, so pixels the render leaves
        // unwritten do not pass for drawn ones.
        ImageBuffer output(source.bounds, -1.0f);
        ASSERT_EQ(instance.render(renderOf(source, output, RenderPath::OpenCl, c.time)),
                  kOfxStatOK);

        RenderSettings expected = defaultsAt(c.time);
        c.expected(expected);
        // The comparison is exact, with no tolerance: a setting that is off by a rounding step may
        // move just a few pixels slightly.
        EXPECT_TRUE(sameBits(output.pixels, overlayReference(source, expected).pixels));
        if (c.wrong) {
            RenderSettings wrong = defaultsAt(c.time);
            c.wrong(wrong);
            // If the wrong snapshot drew the same picture, the match above would say nothing about
            // the setting.
            EXPECT_FALSE(sameBits(output.pixels, overlayReference(source, wrong).pixels))
                << "this scene cannot tell the snapshot from a wrong one";
        }
    }
}

TEST(RenderSnapshot, ParametersTheRenderDoesNotReadCannotFailIt) {
    ofxhost::HostOptions options;
    for (const char* name : {"MasterIntensity", "MinBlobSize", "BoxPadding", "UniformBoxSize"}) {
        // The host answers a read of these parameters with an error. A render that fetched one and
        // passed the error on would not return kOfxStatOK.
        options.faults.paramReadStatus[name] = kOfxStatErrBadHandle;
    }
    // The faults have to be in the options before this line, which hands them over to the loaded
    // effect.
    vextrel::test::LoadedEffect effect(std::move(options));
    ofxhost::Instance instance = effect.filterInstance();
    const ImageBuffer source = blobScene({0, 0, 32, 32}, {{12, 12}});
    ImageBuffer output(source.bounds);
    EXPECT_EQ(instance.render(renderOf(source, output, RenderPath::OpenCl)), kOfxStatOK);
}

} // namespace
