#pragma once

// Work split over the host's threads through the multi-thread suite.

namespace OFX::MultiThread {

/// The number of CPUs the host's multi-thread suite reports, or 1 when the query fails.
unsigned int getNumCPUs();

/// Something that runs on one or more of the host's threads.
class Processor {
public:
    Processor() = default;
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;
    virtual ~Processor() = default;

    /// The work of thread `threadIndex` of `threadMax`; called concurrently for different
    /// indices when more than one thread runs.
    virtual void multiThreadFunction(unsigned int threadIndex, unsigned int threadMax) = 0;

    /// Runs multiThreadFunction on `nThreads` threads and returns when all are done. One
    /// thread (or zero) runs directly on the calling thread as thread 0 of 1; more run through
    /// the host's multiThread. A failing status of that call throws as suite calls do
    /// (std::bad_alloc for kOfxStatErrMemory, else Exception::Suite); an exception of a
    /// spawned thread is caught there, kept, and the first one is rethrown here once every
    /// thread has finished.
    virtual void multiThread(unsigned int nThreads);
};

} // namespace OFX::MultiThread
