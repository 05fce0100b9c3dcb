#include "ofx/MultiThread.h"

#include "ofx/Exceptions.h"
#include "ofx/Suites.h"

#include <exception>
#include <mutex>

namespace OFX::MultiThread {

namespace {

/// What the host's threads share during one multiThread call.
struct Run {
    Processor* processor;
    std::mutex mutex;
    std::exception_ptr firstFailure;
};

// Called by the host through a C function pointer: no exception may leave it.
void threadEntry(unsigned int threadIndex, unsigned int threadMax, void* customArg) {
    auto* run = static_cast<Run*>(customArg);
    try {
        run->processor->multiThreadFunction(threadIndex, threadMax);
    } catch (...) {
        const std::lock_guard lock(run->mutex);
        if (!run->firstFailure) {
            run->firstFailure = std::current_exception();
        }
    }
}

} // namespace

unsigned int getNumCPUs() {
    unsigned int cpus = 1;
    if (suites().multiThread->multiThreadNumCPUs(&cpus) != kOfxStatOK) {
        return 1;
    }
    return cpus;
}

void Processor::multiThread(unsigned int nThreads) {
    if (nThreads <= 1) {
        multiThreadFunction(0, 1);
        return;
    }
    Run run{this, {}, {}};
    throwSuiteStatus(suites().multiThread->multiThread(&threadEntry, nThreads, &run));
    if (run.firstFailure) {
        std::rethrow_exception(run.firstFailure);
    }
}

} // namespace OFX::MultiThread
