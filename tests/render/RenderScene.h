#pragma once

// Frames, requests and the in-process overlay reference shared by the render tests.

#include "ofxhost/Host.h"
#include "params/ParamTable.h"
#include "render/RenderOverlay.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace vextrel::test {

inline const std::filesystem::path kBundleDir = VEXTREL_BUNDLE_DIR;

/// The default target colour, (255, 100, 100) in 8-bit terms.
inline constexpr float kTargetRed = 1.0f;
inline constexpr float kTargetGreenBlue = 0.3921568691730499f;

/// A dark frame of `bounds` with alpha 0.75 and an 8 x 8 blob of the target colour (alpha
/// 0.5) at each of `blobs` (bottom-left corners, in pixel coordinates). Every sample of the
/// background differs a little, so that a misplaced copy shows.
inline ofxhost::ImageBuffer blobScene(OfxRectI bounds,
                                      const std::vector<std::pair<int, int>>& blobs) {
    ofxhost::ImageBuffer frame(bounds);
    for (int y = bounds.y1; y < bounds.y2; ++y) {
        for (int x = bounds.x1; x < bounds.x2; ++x) {
            float* p = frame.at(x, y);
            p[0] = 0.05f + 0.001f * static_cast<float>((x * 7 + y * 3) % 50);
            p[1] = 0.1f;
            p[2] = 0.05f + 0.001f * static_cast<float>((x + y * 11) % 50);
            p[3] = 0.75f;
        }
    }
    for (const auto& [bx, by] : blobs) {
        for (int y = by; y < by + 8; ++y) {
            for (int x = bx; x < bx + 8; ++x) {
                float* p = frame.at(x, y);
                p[0] = kTargetRed;
                p[1] = kTargetGreenBlue;
                p[2] = kTargetGreenBlue;
                p[3] = 0.5f;
            }
        }
    }
    return frame;
}

/// A render of `source` into `output` at `time` over the whole output.
inline ofxhost::RenderRequest renderOf(const ofxhost::ImageBuffer& source,
                                       ofxhost::ImageBuffer& output, ofxhost::RenderPath path,
                                       double time = 0.0) {
    ofxhost::RenderRequest request;
    request.time = time;
    request.window = output.bounds;
    request.path = path;
    request.inputs = {ofxhost::InputFrame{"Source", &source, std::nullopt}};
    request.output = &output;
    return request;
}

/// Renders a frame without the target colour on the OpenCL path: the module-wide previous
/// objects of the plug-in become empty, as after load.
inline OfxStatus clearPluginTracking(ofxhost::Instance& instance) {
    const ofxhost::ImageBuffer blank(OfxRectI{0, 0, 16, 16});
    ofxhost::ImageBuffer output(blank.bounds);
    return instance.render(renderOf(blank, output, ofxhost::RenderPath::OpenCl));
}

/// What an OpenCL render of `source` must give right after clearPluginTracking: the overlay
/// pass run here, from empty previous objects, with `settings`.
inline ofxhost::ImageBuffer overlayReference(const ofxhost::ImageBuffer& source,
                                             const RenderSettings& settings) {
    ofxhost::ImageBuffer frame = source;
    renderOverlay(FrameView{frame.pixels.data(), frame.width(), frame.height()}, settings, {});
    return frame;
}

/// The snapshot of a render at `time` with every parameter at its default.
inline RenderSettings defaultsAt(double time) {
    RenderSettings settings = defaultRenderSettings();
    settings.time = static_cast<float>(time);
    return settings;
}

/// Bit-for-bit equality of two frames' samples (NaN and -0 included).
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace vextrel::test
