#include "overlay/StrokeRaster.h"

#include <algorithm>

namespace vextrel {

namespace {

std::int32_t counterAfter(std::int32_t counter, std::uint64_t steps) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) +
                                     static_cast<std::uint32_t>(steps));
}

/// floor((n * k + h) / m) for n, k, h <= m, 0 < m < 2^62, by binary long multiplication:
/// n * k may not fit in 64 bits, and the remainder kept below m always does.
std::uint64_t mulDivFloor(std::uint64_t n, std::uint64_t k, std::uint64_t h, std::uint64_t m) {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    for (int bit = 63; bit >= 0; --bit) {
        quotient <<= 1;
        remainder <<= 1;
        if (remainder >= m) {
            remainder -= m;
            ++quotient;
        }
        if ((k >> bit) & 1u) {
            remainder += n;
            if (remainder >= m) {
                remainder -= m;
                ++quotient;
            }
        }
    }
    remainder += h;
    if (remainder >= m) {
        ++quotient;
    }
    return quotient;
}

std::int64_t magnitude(std::int64_t v) {
    return v < 0 ? -v : v;
}

} // namespace

StrokeRaster::StrokeRaster(const PixelWriter& writer, Brush brush, bool dotted)
    : writer_(writer), brush_(brush), dotted_(dotted) {}

bool StrokeRaster::reachesFrame(std::int64_t x, std::int64_t y) const {
    const FrameView& frame = writer_.frame();
    return x >= -brush_.above && x <= frame.width - 1 + brush_.below && y >= -brush_.above &&
           y <= frame.height - 1 + brush_.below;
}

bool StrokeRaster::continuesChain(std::int64_t dx, std::int64_t dy,
                                  std::int32_t dashCounter) const {
    if (count_ == kCapacity || magnitude(dx) > 1 || magnitude(dy) > 1 || (dx == 0 && dy == 0)) {
        return false;
    }
    if ((dx != 0 && stepX_ != 0 && dx != stepX_) || (dy != 0 && stepY_ != 0 && dy != stepY_)) {
        return false;
    }
    return !dotted_ ||
           dashCounter == counterAfter(firstCounter_, static_cast<std::uint64_t>(count_));
}

void StrokeRaster::add(std::int64_t x, std::int64_t y, std::int32_t dashCounter) {
    if (!reachesFrame(x, y)) {
        flush();
        return;
    }
    if (count_ > 0) {
        const std::int64_t dx = x - xs_[count_ - 1];
        const std::int64_t dy = y - ys_[count_ - 1];
        // A curve's segments share their joint points; the joint is met twice in a row with
        // the same counter.
        if (dx == 0 && dy == 0 &&
            (!dotted_ ||
             dashCounter == counterAfter(firstCounter_, static_cast<std::uint64_t>(count_ - 1)))) {
            return;
        }
        if (continuesChain(dx, dy, dashCounter)) {
            stepX_ = dx != 0 ? dx : stepX_;
            stepY_ = dy != 0 ? dy : stepY_;
        } else {
            flush();
        }
    }
    if (count_ == 0) {
        firstCounter_ = dashCounter;
    }
    xs_[count_] = x;
    ys_[count_] = y;
    ++count_;
}

std::int32_t StrokeRaster::addLine(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                   std::int64_t y1, std::int32_t dashCounter) {
    const std::int64_t dx = magnitude(x1 - x0);
    const std::int64_t dy = magnitude(y1 - y0);
    const std::int64_t sx = x0 < x1 ? 1 : -1;
    const std::int64_t sy = y0 < y1 ? 1 : -1;
    // The walk advances the major axis by one on every step, so step k sits at major
    // coordinate major0 + k * majorStep, and the minor axis has then moved
    // floor((minorLength * k + floor(steps / 2)) / steps) times.
    const bool xMajor = dx >= dy;
    const std::int64_t steps = xMajor ? dx : dy;
    const std::int64_t minorLength = xMajor ? dy : dx;
    const std::int64_t major0 = xMajor ? x0 : y0;
    const std::int64_t majorStep = xMajor ? sx : sy;
    const FrameView& frame = writer_.frame();
    const std::int64_t majorLow = -brush_.above;
    const std::int64_t majorHigh = (xMajor ? frame.width : frame.height) - 1 + brush_.below;
    const std::int64_t kFirst =
        std::max<std::int64_t>(0, majorStep > 0 ? majorLow - major0 : major0 - majorHigh);
    const std::int64_t kLast =
        std::min<std::int64_t>(steps, majorStep > 0 ? majorHigh - major0 : major0 - majorLow);
    const std::int32_t endCounter = counterAfter(dashCounter, static_cast<std::uint64_t>(steps));
    if (kFirst > kLast) {
        return endCounter;
    }
    const std::int64_t minorFirst =
        steps == 0
            ? 0
            : static_cast<std::int64_t>(mulDivFloor(
                  static_cast<std::uint64_t>(minorLength), static_cast<std::uint64_t>(kFirst),
                  static_cast<std::uint64_t>(steps / 2), static_cast<std::uint64_t>(steps)));
    const std::int64_t xMoves = xMajor ? kFirst : minorFirst;
    const std::int64_t yMoves = xMajor ? minorFirst : kFirst;
    std::int64_t x = x0 + sx * xMoves;
    std::int64_t y = y0 + sy * yMoves;
    // Every x move adds -dy to the error and every y move adds dx, from dx - dy at the start.
    // The two products can pass 64 bits but their difference is below dx + dy, so the
    // difference taken modulo 2^64 is exact.
    auto err = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(dx) * static_cast<std::uint64_t>(1 + yMoves) -
        static_cast<std::uint64_t>(dy) * static_cast<std::uint64_t>(1 + xMoves));
    std::int32_t counter = counterAfter(dashCounter, static_cast<std::uint64_t>(kFirst));
    for (std::int64_t k = kFirst;; ++k) {
        add(x, y, counter);
        if (k == kLast) {
            break;
        }
        const std::int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
        counter = counterAfter(counter, 1);
    }
    return endCounter;
}

void StrokeRaster::flush() {
    if (count_ == 0) {
        return;
    }
    // Rows are visited in the chain's own vertical direction, as keys t = sign * row that
    // never decrease along the chain; the brush extents swap sides with the sign.
    const std::int64_t sign = stepY_ < 0 ? -1 : 1;
    const std::int64_t under = sign > 0 ? brush_.below : brush_.above;
    const std::int64_t over = sign > 0 ? brush_.above : brush_.below;
    const std::int64_t height = writer_.frame().height;
    const std::int64_t keyFirst = std::max(sign > 0 ? 0 : 1 - height, sign * ys_[0] - under);
    const std::int64_t keyLast = std::min(sign > 0 ? height - 1 : 0, sign * ys_[count_ - 1] + over);
    std::int32_t first = 0;
    std::int32_t last = -1;
    for (std::int64_t t = keyFirst; t <= keyLast; ++t) {
        // The points whose square covers key row t have keys in t - over .. t + under.
        while (sign * ys_[first] < t - over) {
            ++first;
        }
        while (last + 1 < count_ && sign * ys_[last + 1] <= t + under) {
            ++last;
        }
        if (dotted_) {
            fillDashes(sign * t, first, last);
        } else {
            fillRow(sign * t, first, last);
        }
    }
    count_ = 0;
    stepX_ = 0;
    stepY_ = 0;
}

void StrokeRaster::fillRow(std::int64_t row, std::int32_t first, std::int32_t last) const {
    writer_.span(row, std::min(xs_[first], xs_[last]) - brush_.below,
                 std::max(xs_[first], xs_[last]) + brush_.above);
}

void StrokeRaster::fillDashes(std::int64_t row, std::int32_t first, std::int32_t last) const {
    // Each run of "on" points gives one span; runs come in chain order, so a span either
    // touches the one before it or lies wholly past it.
    bool pending = false;
    std::int64_t left = 0;
    std::int64_t right = 0;
    std::int64_t i = first;
    while (i <= last) {
        const std::int32_t counter = counterAfter(firstCounter_, static_cast<std::uint64_t>(i));
        std::int64_t runEnd = 0;
        if (counter < 0) {
            // Every negative counter is "on" (its remainder is <= 0) up to counter 7.
            runEnd = i + (7 - static_cast<std::int64_t>(counter));
        } else {
            const std::int32_t phase = counter % 16;
            if (phase >= 8) {
                i += 16 - phase;
                continue;
            }
            runEnd = i + (7 - phase);
        }
        const std::int64_t end = std::min<std::int64_t>(runEnd, last);
        const std::int64_t runLeft = std::min(xs_[i], xs_[end]) - brush_.below;
        const std::int64_t runRight = std::max(xs_[i], xs_[end]) + brush_.above;
        if (pending && runLeft <= right + 1 && runRight >= left - 1) {
            left = std::min(left, runLeft);
            right = std::max(right, runRight);
        } else {
            if (pending) {
                writer_.span(row, left, right);
            }
            left = runLeft;
            right = runRight;
            pending = true;
        }
        i = end + 1;
    }
    if (pending) {
        writer_.span(row, left, right);
    }
}

} // namespace vextrel
