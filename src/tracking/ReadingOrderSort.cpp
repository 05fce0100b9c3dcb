/*
 * Sorts objects by y when far apart, else by x, passing the pairwise test to the header's
 * introsort.
 */
#include "tracking/ReadingOrderSort.h"

#include <cmath>

namespace vextrel {

bool readingOrderLess(const TrackedObject& a, const TrackedObject& b) {
    const float dy = a.y - b.y;
    // A NaN difference fails this test, so x decides.
    if (std::fabs(dy) > 50.0f) {
        return a.y < b.y;
    }
    return a.x < b.x;
}

void sortReadingOrder(std::vector<TrackedObject>& objects) {
    // `std::sort` requires a strict weak ordering, which this comparison is not.
    detail::introsort(std::span<TrackedObject>(objects), readingOrderLess);
}

} // namespace vextrel
