/*
 * Declares one accessor for each suite's C function table, plus the image memory calls that the
 * image-effect suite shares with the memory suite. The property and multi-thread accessors return
 * constant tables with static lifetime, so references to them stay valid during normal running.
 */
#pragma once

#include "ofxapi/OfxApi.h"

namespace ofxhost::detail {

const OfxPropertySuiteV1& propertySuite() noexcept;
const OfxParameterSuiteV1& parameterSuite() noexcept;
const OfxImageEffectSuiteV1& imageEffectSuite() noexcept;
const OfxMemorySuiteV1& memorySuite() noexcept;
const OfxMultiThreadSuiteV1& multiThreadSuite() noexcept;
const OfxMessageSuiteV1& messageSuiteV1() noexcept;
const OfxMessageSuiteV2& messageSuiteV2() noexcept;

// Image memory of the image-effect suite, kept with the memory suite's bookkeeping.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle effect, std::size_t bytes,
                           OfxImageMemoryHandle* memory);
OfxStatus imageMemoryFree(OfxImageMemoryHandle memory);
OfxStatus imageMemoryLock(OfxImageMemoryHandle memory, void** data);
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle memory);

} // namespace ofxhost::detail
