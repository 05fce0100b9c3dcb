#include "render/HostFrame.h"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vextrel {

namespace {

/// The frame takes whole huge pages: read into at the first render, tens of megabytes faulted
/// in 4 KiB at a time cost more than the read itself.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

} // namespace

void HostFrame::Free::operator()(float* memory) const noexcept {
    ::operator delete[](memory, std::align_val_t{kHugePage});
}

float* HostFrame::reserve(std::size_t floats) {
    if (floats > capacity_) {
        // Freed first, so that the old and the new frame are never held together.
        release();
        if (floats > (static_cast<std::size_t>(-1) - kHugePage) / sizeof(float)) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = (floats * sizeof(float) + kHugePage - 1) / kHugePage * kHugePage;
        data_.reset(static_cast<float*>(::operator new[](bytes, std::align_val_t{kHugePage})));
#ifdef __linux__
        ::madvise(data_.get(), bytes, MADV_HUGEPAGE); // a hint: without it, small pages
#endif
        capacity_ = bytes / sizeof(float);
    }
    return data_.get();
}

void HostFrame::release() noexcept {
    data_.reset();
    capacity_ = 0;
}

} // namespace vextrel
