#pragma once

#include <cstdint>
#include <exception>

namespace vextrel {

/// An OpenCL call that did not answer CL_SUCCESS, with its status.
class OpenClError : public std::exception {
public:
    explicit OpenClError(std::int32_t status) noexcept : status_(status) {}
    std::int32_t status() const noexcept { return status_; }
    const char* what() const noexcept override { return "OpenCL call failed"; }

private:
    std::int32_t status_;
};

/// Throws OpenClError unless `status` is CL_SUCCESS (0).
inline void checkOpenCl(std::int32_t status) {
    if (status != 0) {
        throw OpenClError(status);
    }
}

} // namespace vextrel
