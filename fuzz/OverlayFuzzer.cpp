// The overlay pass on a few consecutive frames: any frame size up to kMaxSide a side, any
// float bits in the pixels, any value in every snapshot field (found through the parameter
// table, so a new field is fuzzed without a change here). Tracking state carries over from
// frame to frame. The pass must never write outside the frame nor touch the A channel.
#include "FuzzInput.h"

#include "params/ParamTable.h"
#include "render/RenderOverlay.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using vextrel::fuzz::Input;

constexpr std::int32_t kMaxSide = 320;
constexpr std::int32_t kSmallSide = 100;
constexpr int kMaxFrames = 4;
constexpr int kMaxRectangles = 12;
constexpr int kPaletteSize = 8;
constexpr int kMaxChanges = 8;

/// Changes a few snapshot fields of `settings` to fuzzed values; `time` may jump.
void mutateSettings(Input& in, vextrel::RenderSettings& settings) {
    settings.time = in.floatNear(settings.time + 1.0f);
    const int changes = in.below(kMaxChanges + 1);
    for (int c = 0; c < changes; ++c) {
        const vextrel::ParamRow& row =
            vextrel::kParamTable[in.below(static_cast<std::int32_t>(vextrel::kParamTable.size()))];
        // Choices count their options; the other rows give their maximum.
        const double maximum =
            row.options.empty() ? row.maximum : static_cast<double>(row.options.size());
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                    using Field = std::remove_reference_t<decltype(settings.*member)>;
                    if constexpr (std::is_same_v<Field, float>) {
                        settings.*member = in.anyFloat(static_cast<float>(maximum));
                    } else if constexpr (std::is_same_v<Field, std::int32_t>) {
                        settings.*member = in.anyInt32(static_cast<std::int32_t>(maximum));
                    } else if constexpr (std::is_enum_v<Field>) {
                        // A choice takes any index, as a host may hand one.
                        settings.*member =
                            static_cast<Field>(in.anyInt32(static_cast<std::int32_t>(maximum)));
                    } else if constexpr (std::is_same_v<Field, bool>) {
                        settings.*member = in.flag();
                    } else {
                        settings.*
                            member = {in.anyFloat(1.0f), in.anyFloat(1.0f), in.anyFloat(1.0f)};
                    }
                }
            },
            row.field);
    }
}

/// A frame of a background colour with rectangles of the palette's colours on it, and a few
/// single samples of any bits.
void paintFrame(Input& in, std::vector<float>& pixels, std::int32_t width, std::int32_t height,
                const float (&palette)[kPaletteSize][4]) {
    const float* background = palette[in.below(kPaletteSize)];
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        std::memcpy(&pixels[i], background, 4 * sizeof(float));
    }
    const int rectangles = in.below(kMaxRectangles + 1);
    for (int r = 0; r < rectangles; ++r) {
        const std::int32_t x0 = in.below(width);
        const std::int32_t y0 = in.below(height);
        const std::int32_t x1 = std::min(width, x0 + 1 + in.below(48));
        const std::int32_t y1 = std::min(height, y0 + 1 + in.below(48));
        const float* colour = palette[in.below(kPaletteSize)];
        for (std::int32_t y = y0; y < y1; ++y) {
            for (std::int32_t x = x0; x < x1; ++x) {
                std::memcpy(&pixels[(static_cast<std::size_t>(y) * width + x) * 4], colour,
                            4 * sizeof(float));
            }
        }
    }
    const int samples = in.below(9);
    for (int s = 0; s < samples; ++s) {
        pixels[in.below(static_cast<std::int32_t>(pixels.size()))] = in.anyFloat(1.0f);
    }
}

bool sameAlpha(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 3; i < a.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    // Mostly small frames, for speed; large ones now and then.
    const std::int32_t sides = in.flag() ? kMaxSide : kSmallSide;
    const std::int32_t width = 1 + in.below(sides);
    const std::int32_t height = 1 + in.below(sides);
    const int frames = 1 + in.below(kMaxFrames);
    float palette[kPaletteSize][4];
    for (auto& colour : palette) {
        for (float& channel : colour) {
            channel = in.anyFloat(1.0f);
        }
    }
    vextrel::RenderSettings settings = vextrel::defaultRenderSettings();
    // Exactly the frame's size, so that AddressSanitizer sees any write beyond it.
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
    std::vector<vextrel::TrackedObject> previous;
    for (int f = 0; f < frames; ++f) {
        mutateSettings(in, settings);
        paintFrame(in, pixels, width, height, palette);
        const std::vector<float> before = pixels;
        try {
            previous = vextrel::renderOverlay({pixels.data(), width, height}, settings, previous);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        if (!sameAlpha(before, pixels)) {
            std::abort(); // the pass wrote into the A channel
        }
    }
    return 0;
}
