#include "FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations that may still succeed; negative means no limit.
std::atomic<long> allocationsLeft{-1};

} // namespace

namespace vextrel::test {

void limitAllocations(long count) {
    allocationsLeft = count;
}

} // namespace vextrel::test

// Kept in a file of their own so that no caller sees malloc and free through inlining.
void* operator new(std::size_t size) {
    long left = allocationsLeft.load();
    while (left > 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
