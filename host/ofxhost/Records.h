#pragma once

#include "ofxapi/OfxApi.h"

#include <string>

namespace ofxhost {

/// One action sent to the plug-in's main entry and what it answered.
struct ActionRecord {
    std::string action;
    OfxStatus status = kOfxStatOK;
};

/// One message the plug-in posted through the message suite.
struct MessageRecord {
    std::string type; ///< "OfxMessageError", "OfxMessageWarning", ...
    std::string id;
    std::string text; ///< the formatted text
    bool persistent = false;
    bool cleared = false; ///< a clearPersistentMessage call (type, id and text empty)
};

/// One call of the multi-thread suite's multiThread.
struct MultiThreadCall {
    unsigned int requested = 0; ///< nThreads as the plug-in passed it
    unsigned int started = 0;   ///< threads the host ran the function on
};

} // namespace ofxhost
