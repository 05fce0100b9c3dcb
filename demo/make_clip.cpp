// Writes the demo clip: coloured discs drifting over a textured background, as numbered
// image files. Every pixel is computed here, so the clip is the same on every machine.

#include "FramePattern.h"

#include <OpenImageIO/imageio.h>

#include <CLI/CLI.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

struct Disc {
    float cx, cy; // centre of the path, as fractions of the frame
    float ax, ay; // path amplitude, fractions of the frame
    float fx, fy; // path frequencies, turns per second
    float phase;  // radians
    float radius; // pixels at 1280 wide
    std::array<float, 3> color;
};

// Pinkish red is the effect's default target colour (255, 100, 100); the blue and green
// discs are there to show that other colours are left alone.
constexpr std::array<float, 3> kTarget{1.0f, 100.0f / 255.0f, 100.0f / 255.0f};
const std::vector<Disc> kDiscs = {
    {0.25f, 0.30f, 0.12f, 0.10f, 0.11f, 0.17f, 0.0f, 22.0f, kTarget},
    {0.70f, 0.25f, 0.15f, 0.08f, 0.07f, 0.13f, 1.3f, 18.0f, kTarget},
    {0.50f, 0.55f, 0.20f, 0.15f, 0.05f, 0.09f, 2.1f, 26.0f, kTarget},
    {0.18f, 0.75f, 0.08f, 0.12f, 0.13f, 0.08f, 0.7f, 16.0f, kTarget},
    {0.82f, 0.72f, 0.10f, 0.14f, 0.09f, 0.12f, 3.0f, 20.0f, kTarget},
    {0.40f, 0.20f, 0.18f, 0.06f, 0.06f, 0.15f, 4.2f, 14.0f, kTarget},
    {0.60f, 0.85f, 0.22f, 0.05f, 0.04f, 0.19f, 5.0f, 17.0f, kTarget},
    {0.35f, 0.60f, 0.10f, 0.20f, 0.08f, 0.05f, 1.9f, 24.0f, {0.15f, 0.45f, 1.0f}},
    {0.75f, 0.45f, 0.12f, 0.18f, 0.10f, 0.07f, 0.4f, 21.0f, {0.2f, 0.9f, 0.35f}},
};

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Dark blue-grey gradient with a faint grid, soft waves and grain: enough texture to look
// like footage without ever coming near the target colour.
std::array<float, 3> background(int x, int y, int width, int height, float t) {
    const float u = static_cast<float>(x) / static_cast<float>(width);
    const float v = static_cast<float>(y) / static_cast<float>(height);
    const float wave = 0.5f + 0.5f * std::sin(u * 9.0f + t * 0.6f) * std::cos(v * 7.0f - t * 0.4f);
    const bool grid = (x % 64 == 0) || (y % 64 == 0);
    const float grain =
        static_cast<float>(hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) &
                           255u) /
        255.0f;
    const float base = 0.05f + 0.10f * v + 0.05f * wave + 0.03f * grain + (grid ? 0.04f : 0.0f);
    return {base * 0.8f, base * 0.95f, base * 1.25f};
}

void renderFrame(std::vector<float>& rgb, int width, int height, float t) {
    const float scale = static_cast<float>(width) / 1280.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto c = background(x, y, width, height, t);
            for (const Disc& d : kDiscs) {
                const float px = (d.cx + d.ax * std::sin(2 * kPi * d.fx * t + d.phase)) *
                                 static_cast<float>(width);
                const float py = (d.cy + d.ay * std::cos(2 * kPi * d.fy * t + d.phase)) *
                                 static_cast<float>(height);
                const float r = d.radius * scale;
                const float dx = static_cast<float>(x) - px;
                const float dy = static_cast<float>(y) - py;
                const float dist = std::sqrt(dx * dx + dy * dy);
                if (dist < r) {
                    // Slight shading keeps the disc within the default colour tolerance.
                    const float shade = 1.0f - 0.08f * dist / r;
                    c = {d.color[0] * shade, d.color[1] * shade, d.color[2] * shade};
                }
            }
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
            rgb[i] = c[0];
            rgb[i + 1] = c[1];
            rgb[i + 2] = c[2];
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the Vextrel demo clip as numbered images"};
    std::string pattern;
    int frames = 72;
    int width = 1280;
    int height = 720;
    double fps = 24.0;
    app.add_option("pattern", pattern, "output file pattern with a frame field, e.g. clip_%04d.png")
        ->required();
    app.add_option("--frames", frames, "number of frames, numbered from 1")
        ->check(CLI::Range(1, 100000));
    app.add_option("--width", width)->check(CLI::Range(16, 8192));
    app.add_option("--height", height)->check(CLI::Range(16, 8192));
    app.add_option("--fps", fps)->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    // The pattern is the renderer's: one %d or %0Nd field, never handed to printf.
    std::optional<rendercli::FramePattern> names;
    try {
        names.emplace(pattern);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 2;
    }
    std::vector<float> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int f = 1; f <= frames; ++f) {
        renderFrame(rgb, width, height, static_cast<float>((f - 1) / fps));
        const std::string name = names->path(f).string();
        auto out = OIIO::ImageOutput::create(name);
        const OIIO::ImageSpec header(width, height, 3, OIIO::TypeDesc::UINT8);
        if (!out || !out->open(name, header) ||
            !out->write_image(OIIO::TypeDesc::FLOAT, rgb.data()) || !out->close()) {
            std::fprintf(stderr, "error: cannot write %s: %s\n", name.c_str(),
                         OIIO::geterror().c_str());
            return 1;
        }
    }
    return 0;
}
