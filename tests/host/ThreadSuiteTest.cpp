/*
 * Exercises the host's OpenFX multithread suite: spawning workers, thread indices, the CPU count
 * and mutexes. The thread tests pass a callback and a shared struct to multiThread, let the
 * workers write into it, and check the totals once the call has returned. The fixture supplies the
 * host and its suite to each test, so changed options and faults do not carry over.
 */
#include "ofxhost/Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class HostThreadSuiteTest : public ::testing::Test {
protected:
    ofxhost::Host host;
    // Must stay below host, because members are initialised in declaration order and this one
    // calls fetchSuite on it.
    const OfxMultiThreadSuiteV1& suite =
        *static_cast<const OfxMultiThreadSuiteV1*>(host.fetchSuite(kOfxMultiThreadSuite, 1));
};

// Shared by the workers of one multiThread call. The mutex guards the three vectors and the
// counters are atomic; suite and max are set before the call and only read by the workers.
struct Seen {
    std::mutex mutex;
    std::vector<unsigned int> indices;
    std::vector<unsigned int> suiteIndices;
    std::vector<std::thread::id> threads;
    std::atomic<int> spawned{0};
    std::atomic<int> wrongMax{0};
    const OfxMultiThreadSuiteV1* suite = nullptr;
    unsigned int max = 0;
};

void record(unsigned int index, unsigned int max, void* argument) {
    auto& seen = *static_cast<Seen*>(argument);
    // 99 lies outside every index range used here, so a call that left it unwritten would fail the
    // comparison with 0 to count - 1.
    unsigned int suiteIndex = 99;
    seen.suite->multiThreadIndex(&suiteIndex);
    seen.spawned += seen.suite->multiThreadIsSpawnedThread();
    seen.wrongMax += max != seen.max ? 1 : 0;
    std::lock_guard lock(seen.mutex);
    seen.indices.push_back(index);
    seen.suiteIndices.push_back(suiteIndex);
    seen.threads.push_back(std::this_thread::get_id());
}

TEST_F(HostThreadSuiteTest, RunsOneRealThreadPerIndexAndRecordsTheCall) {
    for (unsigned int count : {1u, 4u, 9u}) {
        Seen seen;
        seen.suite = &suite;
        seen.max = count;
        ASSERT_EQ(suite.multiThread(record, count, &seen), kOfxStatOK);
        // Workers record in whatever order they reach the lock, so both lists are sorted before
        // the comparison.
        std::sort(seen.indices.begin(), seen.indices.end());
        std::sort(seen.suiteIndices.begin(), seen.suiteIndices.end());
        std::vector<unsigned int> expected(count);
        for (unsigned int i = 0; i < count; ++i) {
            expected[i] = i;
        }
        EXPECT_EQ(seen.indices, expected) << count;
        EXPECT_EQ(seen.suiteIndices, expected) << count;
        EXPECT_EQ(seen.spawned.load(), static_cast<int>(count));
        EXPECT_EQ(seen.wrongMax.load(), 0);
        // std::unique drops only adjacent duplicates, so equal thread ids must be brought together
        // first.
        std::sort(seen.threads.begin(), seen.threads.end());
        EXPECT_EQ(std::unique(seen.threads.begin(), seen.threads.end()) - seen.threads.begin(),
                  static_cast<long>(count));
        EXPECT_EQ(std::count(seen.threads.begin(), seen.threads.end(), std::this_thread::get_id()),
                  0);
        const auto calls = host.multiThreadCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().requested, count);
        EXPECT_EQ(calls.back().started, count);
    }
    unsigned int index = 7;
    EXPECT_EQ(suite.multiThreadIndex(&index), kOfxStatOK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(suite.multiThreadIsSpawnedThread(), 0);
}

TEST_F(HostThreadSuiteTest, ReportsTheSettableCpuCountOrTheFault) {
    unsigned int cpus = 0;
    host.options().cpuCount = 7;
    ASSERT_EQ(suite.multiThreadNumCPUs(&cpus), kOfxStatOK);
    EXPECT_EQ(cpus, 7u);
    host.faults().numCpusStatus = kOfxStatErrMemory;
    EXPECT_EQ(suite.multiThreadNumCPUs(&cpus), kOfxStatErrMemory);
}

// total is a plain long, so the suite mutex alone keeps concurrent increments from being lost: 4
// threads times 2000 rounds must give 8000.
struct Counter {
    const OfxMultiThreadSuiteV1* suite;
    OfxMutexHandle mutex;
    long total = 0;
};

void increment(unsigned int, unsigned int, void* argument) {
    auto& counter = *static_cast<Counter*>(argument);
    for (int i = 0; i < 2000; ++i) {
        counter.suite->mutexLock(counter.mutex);
        counter.suite->mutexLock(counter.mutex); // recursive
        ++counter.total;
        counter.suite->mutexUnLock(counter.mutex);
        counter.suite->mutexUnLock(counter.mutex);
    }
}

TEST_F(HostThreadSuiteTest, MutexExcludesOtherThreadsAndIsRecursive) {
    Counter counter{&suite, nullptr};
    ASSERT_EQ(suite.mutexCreate(&counter.mutex, 0), kOfxStatOK);
    ASSERT_EQ(suite.multiThread(increment, 4, &counter), kOfxStatOK);
    EXPECT_EQ(counter.total, 8000);
    ASSERT_EQ(suite.mutexDestroy(counter.mutex), kOfxStatOK);
}

TEST_F(HostThreadSuiteTest, MutexCreatedLockedBelongsToItsCreator) {
    OfxMutexHandle mutex = nullptr;
    // A lock count of 2 leaves the creating thread holding the mutex twice, so two unlocks succeed
    // and a third reports a bad handle.
    ASSERT_EQ(suite.mutexCreate(&mutex, 2), kOfxStatOK);
    auto tryElsewhere = [&] {
        OfxStatus tried = kOfxStatOK;
        OfxStatus unlocked = kOfxStatOK;
        // The join comes before the results are read, since the thread writes to these locals by
        // reference.
        std::thread other([&] {
            tried = suite.mutexTryLock(mutex);
            unlocked = suite.mutexUnLock(mutex);
        });
        other.join();
        return std::pair{tried, unlocked};
    };
    EXPECT_EQ(tryElsewhere(), std::pair(kOfxStatFailed, kOfxStatErrBadHandle));
    EXPECT_EQ(suite.mutexUnLock(mutex), kOfxStatOK);
    EXPECT_EQ(tryElsewhere(), std::pair(kOfxStatFailed, kOfxStatErrBadHandle));
    EXPECT_EQ(suite.mutexUnLock(mutex), kOfxStatOK);
    // The other thread now gets the lock and releases it again, which leaves the mutex free for
    // the last two checks.
    EXPECT_EQ(tryElsewhere(), std::pair(kOfxStatOK, kOfxStatOK));
    EXPECT_EQ(suite.mutexUnLock(mutex), kOfxStatErrBadHandle);
    ASSERT_EQ(suite.mutexDestroy(mutex), kOfxStatOK);
}

} // namespace
