#pragma once

#include <cstddef>
#include <memory>

namespace vextrel {

/// The host-memory frame of the OpenCL round trip (and the host side of the partial transfer),
/// kept by an effect instance so that its next render reuses the memory instead of faulting
/// in a fresh array. It grows to the largest
/// frame asked for and is freed by release() or with its owner. Not thread-safe: an instance
/// renders one frame at a time.
class HostFrame {
public:
    /// Room for at least `floats` floats. The contents are unspecified (what the last render
    /// left, or fresh memory): the caller writes every float it reads. Throws std::bad_alloc.
    float* reserve(std::size_t floats);
    void release() noexcept;

private:
    struct Free {
        void operator()(float* memory) const noexcept;
    };
    std::unique_ptr<float[], Free> data_;
    std::size_t capacity_ = 0;
};

} // namespace vextrel
