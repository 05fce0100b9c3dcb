/*
 * Gives plug-ins two kinds of memory: plain blocks known by their address, and image memory behind
 * an opaque handle with a lock count. Both kinds are entered in one mutex-guarded set when
 * allocated and taken out before they are released. A pointer that is not in the set is answered
 * with kOfxStatErrBadHandle instead of being touched.
 */
#include "Suites.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace ofxhost::detail {

namespace {

/// Image memory: a block with a lock count.
struct ImageMemory {
    // Never resized after allocation, so the address given out by a lock stays the same until the
    // block is freed.
    std::vector<unsigned char> bytes;
    // Atomic because locking and unlocking change it outside the registry's mutex.
    std::atomic<int> locks{0};
};

/// Every live block of both suites, so that a free of anything else is refused rather than
/// corrupting the heap. Process-wide: memoryFree has no handle to find a host by.
class Blocks {
public:
    void add(void* block) {
        std::lock_guard lock(mutex_);
        live_.insert(block);
    }
    // Test and removal are one step under the mutex, so when two threads free the same block only
    // one gets true.
    bool remove(void* block) {
        std::lock_guard lock(mutex_);
        return live_.erase(block) == 1;
    }
    bool contains(void* block) const {
        std::lock_guard lock(mutex_);
        return live_.contains(block);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<void*> live_;
};

Blocks& blocks() {
    static Blocks registry;
    return registry;
}

OfxStatus memoryAlloc(void*, std::size_t bytes, void** data) {
    if (!data) {
        return kOfxStatErrBadHandle;
    }
    // malloc(0) may give null; one byte keeps every successful answer a distinct block.
    *data = std::malloc(bytes ? bytes : 1);
    if (!*data) {
        return kOfxStatErrMemory;
    }
    blocks().add(*data);
    return kOfxStatOK;
}

OfxStatus memoryFree(void* data) {
    // Removal has to precede the free: afterwards another thread could be given the same address,
    // and its new entry would be the one erased.
    if (!blocks().remove(data)) {
        return kOfxStatErrBadHandle;
    }
    std::free(data);
    return kOfxStatOK;
}

ImageMemory* liveImageMemory(OfxImageMemoryHandle handle) {
    return handle && blocks().contains(handle) ? reinterpret_cast<ImageMemory*>(handle) : nullptr;
}

const OfxMemorySuiteV1 kMemorySuite{memoryAlloc, memoryFree};

} // namespace

const OfxMemorySuiteV1& memorySuite() noexcept {
    return kMemorySuite;
}

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, std::size_t bytes, OfxImageMemoryHandle* memory) {
    if (!memory) {
        return kOfxStatErrBadHandle;
    }
    try {
        auto* block = new ImageMemory;
        // At least one byte, so that a lock of a zero-sized block still yields a real address.
        block->bytes.resize(bytes ? bytes : 1);
        blocks().add(block);
        *memory = reinterpret_cast<OfxImageMemoryHandle>(block);
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    }
    return kOfxStatOK;
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle memory) {
    if (!liveImageMemory(memory) || !blocks().remove(memory)) {
        return kOfxStatErrBadHandle;
    }
    delete reinterpret_cast<ImageMemory*>(memory);
    return kOfxStatOK;
}

OfxStatus imageMemoryLock(OfxImageMemoryHandle memory, void** data) {
    ImageMemory* block = liveImageMemory(memory);
    if (!block || !data) {
        return kOfxStatErrBadHandle;
    }
    ++block->locks;
    *data = block->bytes.data();
    return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle memory) {
    ImageMemory* block = liveImageMemory(memory);
    if (!block) {
        return kOfxStatErrBadHandle;
    }
    int locks = block->locks.load();
    // A failed exchange reloads the count and tries again, so it never drops below zero. With one
    // lock and two threads unlocking, one takes it from 1 to 0 and the other sees 0 and stops;
    // both report success.
    while (locks > 0 && !block->locks.compare_exchange_weak(locks, locks - 1)) {
    }
    return kOfxStatOK;
}

} // namespace ofxhost::detail
