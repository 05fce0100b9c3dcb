/*
 * Turns raw fuzzer bytes into the typed values that the fuzz targets need. Each draw ends in
 * byte(), which moves one shared position forward, so what a byte means depends on the draws
 * before it. Changing the order, number or width of draws in a target therefore gives saved inputs
 * a new meaning. The wide number draws spend their first byte on a mode: 0 for raw bits, 1 for a
 * table of edge values, 2 and 3 for the useful range.
 */
#pragma once

// Reads a fuzzer's input as a stream of choices. Past the end of the input every read gives
// zero, so any input is a complete program. Values are drawn so that the edges (NaN,
// infinities, limits of the type) and the useful ranges both come up often.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace vextrel::fuzz {

// Pass it by reference: a copy has its own position and would draw the same bytes again. The
// buffer is borrowed and must outlive the object.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // The first byte is the highest: 00 00 01 02 gives 258. If the input ends part way, the
    // missing low bytes are zero.
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = (v << 8) | byte();
        }
        return v;
    }

    bool flag() { return (byte() & 1) != 0; }

    /// 0 .. n-1 for n >= 1.
    std::int32_t below(std::int32_t n) {
        std::uint32_t raw = byte();
        // Takes one byte for n up to 256, two up to 65536, and so on, so small choices cost little
        // input. For n = 300 the bytes 01 2D make 301, which gives 1. `range` has 64 bits because
        // for the largest n it reaches 2^32.
        for (std::int64_t range = 256; range < n; range <<= 8) {
            raw = (raw << 8) | byte();
        }
        return static_cast<std::int32_t>(raw % static_cast<std::uint32_t>(n));
    }

    /// Any float bits, one of the edge values, or a value around 0 .. `scale` (a little past
    /// either end).
    float anyFloat(float scale) {
        // A used-up input gives mode 0 with zero bits, which is 0.0f.
        const std::uint8_t mode = byte() % 4;
        if (mode == 0) {
            const std::uint32_t bits = u32();
            float v = 0.0f;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        if (mode == 1) {
            return kEdgeFloats[byte() % kEdgeFloatCount];
        }
        // Maps the byte so that 16 gives 0 and 240 gives exactly `scale`. With a scale of 1000 the
        // ends are about -71 for byte 0 and 1067 for byte 255.
        const float unit = static_cast<float>(static_cast<std::int32_t>(byte()) - 16) / 224.0f;
        return unit * scale;
    }

    /// `previous`, most of the time, or any float.
    float floatNear(float previous) { return flag() ? anyFloat(1000.0f) : previous; }

    /// Any 32-bit value, one of the edge values, or -1 .. `maximum` + 1.
    std::int32_t anyInt32(std::int32_t maximum) {
        const std::uint8_t mode = byte() % 4;
        if (mode == 0) {
            return static_cast<std::int32_t>(u32());
        }
        if (mode == 1) {
            return kEdgeInts[byte() % kEdgeIntCount];
        }
        // For a maximum of 10 this is below(13) - 1, so -1 to 11: each valid value and one step
        // outside either end. `maximum` + 3 must be at least 1 and must not overflow.
        return below(maximum + 3) - 1;
    }

    /// Any double bits, one of the edge values, or a value around 0 .. `scale`.
    double anyDouble(double scale) {
        const std::uint8_t mode = byte() % 4;
        if (mode == 0) {
            const std::uint64_t bits = (static_cast<std::uint64_t>(u32()) << 32) | u32();
            double v = 0.0;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        if (mode == 1) {
            return kEdgeDoubles[byte() % kEdgeDoubleCount];
        }
        // The same mapping as in anyFloat. A negative `scale` mirrors it: with -100, byte 240
        // gives -100 and byte 0 about 7.
        const double unit = static_cast<double>(static_cast<std::int32_t>(byte()) - 16) / 224.0;
        return unit * scale;
    }

    /// Up to `maxLength` bytes, as they are.
    std::string text(std::size_t maxLength) {
        const std::size_t length = below(static_cast<std::int32_t>(maxLength) + 1);
        std::string s;
        // Stops at the end of the input instead of padding with zeros, so the text can be shorter
        // than the length drawn. Zero bytes that are in the input are kept.
        for (std::size_t i = 0; i < length && pos_ < size_; ++i) {
            s.push_back(static_cast<char>(byte()));
        }
        return s;
    }

    // Reading on is still allowed once this is true; it lets a loop stop before it acts on zeros
    // only.
    bool empty() const { return pos_ >= size_; }
    std::size_t position() const { return pos_; }

private:
    static constexpr float kInf = std::numeric_limits<float>::infinity();
    // The large values sit around integer limits: 2147483648 is 2^31, just too big for an int32,
    // and 2147483520 is the nearest float below it.
    static constexpr float kEdgeFloats[] = {std::numeric_limits<float>::quiet_NaN(),
                                            -std::numeric_limits<float>::quiet_NaN(),
                                            kInf,
                                            -kInf,
                                            0.0f,
                                            -0.0f,
                                            std::numeric_limits<float>::denorm_min(),
                                            std::numeric_limits<float>::max(),
                                            std::numeric_limits<float>::lowest(),
                                            2147483648.0f,
                                            -2147483648.0f,
                                            2147483520.0f,
                                            4294967296.0f,
                                            1e30f,
                                            -1e30f,
                                            0.5f,
                                            -0.5f,
                                            1.0f};
    // Derived from the table, so a new entry is picked up by itself, though it shifts which entry
    // a byte selects: with 18 entries byte 20 selects index 2. One byte does the choosing, so
    // entries past 256 would be out of reach.
    static constexpr std::size_t kEdgeFloatCount = sizeof kEdgeFloats / sizeof kEdgeFloats[0];
    static constexpr std::int32_t kEdgeInts[] = {std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::min() + 1,
                                                 std::numeric_limits<std::int32_t>::max(),
                                                 std::numeric_limits<std::int32_t>::max() - 1,
                                                 -1,
                                                 0,
                                                 1,
                                                 65535,
                                                 65536};
    static constexpr std::size_t kEdgeIntCount = sizeof kEdgeInts / sizeof kEdgeInts[0];
    // 3.4028234663852886e38 is the largest float; 3.4028235677973366e38 lies half a step above it
    // and rounds to infinity when narrowed. 9.3e18 is just beyond the int64 range.
    static constexpr double kEdgeDoubles[] = {std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity(),
                                              0.0,
                                              -0.0,
                                              std::numeric_limits<double>::denorm_min(),
                                              std::numeric_limits<double>::max(),
                                              std::numeric_limits<double>::lowest(),
                                              3.4028235677973366e38,
                                              3.4028234663852886e38,
                                              -3.4028235677973366e38,
                                              2147483648.0,
                                              -2147483649.0,
                                              9.3e18,
                                              0.5,
                                              1.0};
    static constexpr std::size_t kEdgeDoubleCount = sizeof kEdgeDoubles / sizeof kEdgeDoubles[0];

    const std::uint8_t* data_;
    std::size_t size_;
    // Number of bytes consumed; byte() keeps it from passing size_.
    std::size_t pos_ = 0;
};

} // namespace vextrel::fuzz
