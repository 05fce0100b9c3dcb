#pragma once

// Replaces every form of the global operator new and delete of the program that links
// LargeAllocations.cpp (exported, so that a module it loads allocates through them too), and
// counts the bytes of the large blocks that are live.

#include <cstddef>

namespace vextrel::test {

/// Blocks of at least this many bytes are counted.
inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

/// Bytes in live blocks of at least kLargeBlock bytes from operator new, of any thread.
std::size_t liveLargeBytes();

} // namespace vextrel::test
