/*
 * Implements the OFX multi-thread suite on standard C++ threads. multiThread starts the workers,
 * gives them the caller's acting host and waits for them; thread-local variables let the index and
 * spawned queries answer for the calling thread. The suite's mutex handles are pointers to Mutex
 * objects.
 */
#include "Suites.h"

#include "HostCore.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ofxhost::detail {

namespace {

// Threads not started by multiThread keep these values, so they report index 0 and not spawned.
thread_local unsigned int tThreadIndex = 0;
thread_local bool tSpawned = false;

OfxStatus multiThread(OfxThreadFunctionV1 function, unsigned int threads, void* argument) {
    if (!function) {
        return kOfxStatErrBadHandle;
    }
    HostCore* host = actingHost();
    if (host && host->options.faults.multiThreadStatus != kOfxStatOK) {
        return host->options.faults.multiThreadStatus;
    }
    // Zero threads means one per CPU of the host, or a single one without a host. The calling
    // thread runs no share itself.
    const unsigned int count = threads ? threads : (host ? host->cpuCount() : 1);
    std::vector<std::thread> workers;
    OfxStatus status = kOfxStatOK;
    try {
        // Reserving first means the list does not have to grow while workers are already running.
        workers.reserve(count);
        for (unsigned int index = 0; index < count; ++index) {
            workers.emplace_back([=] {
                // The worker is a new thread, so it has to take on the caller's acting host before
                // plug-in code calls a suite.
                ActingHostScope scope(host);
                tThreadIndex = index;
                tSpawned = true;
                function(index, count, argument);
            });
        }
    } catch (const std::system_error&) {
        // Workers already started still run. If the third of eight cannot start, two have run,
        // each told a count of 8.
        status = kOfxStatFailed;
    } catch (const std::bad_alloc&) {
        status = kOfxStatErrMemory;
    }
    // Joined after a failure too, because destroying a joinable std::thread ends the program.
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (host) {
        // Records the number asked for and the number started: a request of 0 on a host with four
        // CPUs gives 0 and 4.
        host->recordMultiThread({threads, static_cast<unsigned int>(workers.size())});
    }
    return status;
}

OfxStatus multiThreadNumCPUs(unsigned int* cpus) {
    if (!cpus) {
        return kOfxStatErrBadHandle;
    }
    HostCore* host = actingHost();
    if (host && host->options.faults.numCpusStatus != kOfxStatOK) {
        return host->options.faults.numCpusStatus;
    }
    *cpus = host ? host->cpuCount() : 1;
    return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* index) {
    if (!index) {
        return kOfxStatErrBadHandle;
    }
    *index = tThreadIndex;
    return kOfxStatOK;
}

int multiThreadIsSpawnedThread() {
    return tSpawned ? 1 : 0;
}

/// A recursive mutex that knows its owner, so a wrong unlock is refused instead of undefined.
class Mutex {
public:
    // A positive count makes the creating thread the owner. With 2, it must unlock twice before
    // another thread can enter.
    explicit Mutex(int lockCount) {
        if (lockCount > 0) {
            owner_ = std::this_thread::get_id();
            count_ = lockCount;
        }
    }
    void lock() {
        std::unique_lock lock(mutex_);
        const auto self = std::this_thread::get_id();
        // The owner only raises the count; waiting here would block it on itself.
        if (count_ > 0 && owner_ == self) {
            ++count_;
            return;
        }
        released_.wait(lock, [&] { return count_ == 0; });
        owner_ = self;
        count_ = 1;
    }
    bool tryLock() {
        std::lock_guard lock(mutex_);
        const auto self = std::this_thread::get_id();
        // Fails only when another thread holds the mutex, so the owner can enter again.
        if (count_ > 0 && owner_ != self) {
            return false;
        }
        owner_ = self;
        ++count_;
        return true;
    }
    bool unlock() {
        std::lock_guard lock(mutex_);
        if (count_ == 0 || owner_ != std::this_thread::get_id()) {
            return false;
        }
        // Waiters are woken at the last unlock only, and one is enough since only one can take the
        // mutex.
        if (--count_ == 0) {
            released_.notify_one();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    // Has meaning only while count_ is above 0; it is not cleared on release.
    std::thread::id owner_;
    int count_ = 0;
};

Mutex* toMutex(OfxMutexHandle handle) {
    return reinterpret_cast<Mutex*>(handle);
}

OfxStatus mutexCreate(OfxMutexHandle* mutex, int lockCount) {
    if (!mutex) {
        return kOfxStatErrBadHandle;
    }
    *mutex = reinterpret_cast<OfxMutexHandle>(new Mutex(lockCount));
    return kOfxStatOK;
}

// No thread may hold or wait for the mutex at this point.
OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
    if (!mutex) {
        return kOfxStatErrBadHandle;
    }
    delete toMutex(mutex);
    return kOfxStatOK;
}

OfxStatus mutexLock(const OfxMutexHandle mutex) {
    if (!mutex) {
        return kOfxStatErrBadHandle;
    }
    toMutex(mutex)->lock();
    return kOfxStatOK;
}

OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
    if (!mutex) {
        return kOfxStatErrBadHandle;
    }
    // An unlock by a thread that does not own the mutex gives the same status as a null handle.
    return toMutex(mutex)->unlock() ? kOfxStatOK : kOfxStatErrBadHandle;
}

OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
    if (!mutex) {
        return kOfxStatErrBadHandle;
    }
    return toMutex(mutex)->tryLock() ? kOfxStatOK : kOfxStatFailed;
}

// Matched to the suite struct by position, so the order must be kept.
const OfxMultiThreadSuiteV1 kMultiThreadSuite{
    multiThread,  multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate,  mutexDestroy,       mutexLock,        mutexUnLock,
    mutexTryLock,
};

} // namespace

const OfxMultiThreadSuiteV1& multiThreadSuite() noexcept {
    return kMultiThreadSuite;
}

} // namespace ofxhost::detail
