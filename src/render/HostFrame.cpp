#include "render/HostFrame.h"

namespace vextrel {

float* HostFrame::reserve(std::size_t floats) {
    if (floats > capacity_) {
        // Freed first, so that the old and the new frame are never held together.
        release();
        data_ = std::make_unique_for_overwrite<float[]>(floats);
        capacity_ = floats;
    }
    return data_.get();
}

void HostFrame::release() noexcept {
    data_.reset();
    capacity_ = 0;
}

} // namespace vextrel
