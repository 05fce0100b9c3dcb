#pragma once

#include "ofxapi/OfxApi.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ofxhost::detail {

/// A frame that clipGetImage can hand out during one render.
struct FrameBinding {
    std::string clip;
    OfxTime time = 0.0;
    OfxRectI bounds{0, 0, 0, 0};
    void* data = nullptr; ///< host memory, or a cl_mem on the OpenCL paths
};

/// Render-time state of an effect instance, read by the image-effect suite.
struct InstanceRuntime {
    std::mutex mutex; ///< guards frames, renderScale, imageSerial and abortQueriesByThread
    std::vector<FrameBinding> frames;
    OfxPointD renderScale{1.0, 1.0};
    int imageSerial = 0;
    /// Abort queries of the current render by multi-thread index.
    std::map<unsigned int, int> abortQueriesByThread;
    /// Time of the running action; paramGetValue reads the value at it.
    std::atomic<OfxTime> currentTime{0.0};
    std::atomic<int> abortAfter{-1};
    std::atomic<int> abortQueries{0};
    std::atomic<int> outstandingImages{0};
};

} // namespace ofxhost::detail
