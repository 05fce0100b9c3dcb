#pragma once

// Replaces the global operator new of the program that links FailingAllocation.cpp, so that
// a test can make the k-th allocation from now on throw std::bad_alloc.

namespace vextrel::test {

/// Lets `count` more allocations succeed, then fails every one; a negative count lifts the
/// limit.
void limitAllocations(long count);

} // namespace vextrel::test
