/*
 * Takes the plug-in's messages and hands them to a host as records. The variadic entry points only
 * collect their arguments; one shared function formats the text, finds the host and chooses the
 * reply, which is yes for every question. Clearing is recorded too, so the record keeps the order
 * of posts and clears.
 */
#include "Suites.h"

#include "HostCore.h"
#include "ofxhost/Effect.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace ofxhost::detail {

namespace {

std::string format(const char* pattern, std::va_list args) {
    if (!pattern) {
        return {};
    }
    std::va_list measure;
    // Each vsnprintf pass uses up its argument list, so measuring works on a copy and leaves the
    // original for writing.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, measure);
    va_end(measure);
    if (length <= 0) {
        return {};
    }
    // One extra character for the terminator, cut off again below: "%d frames" with 12 measures 9,
    // is written into 10 and returned as 9.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), pattern, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

/// The host a message belongs to: the effect's, else the acting one.
HostCore* hostOf(void* handle) {
    Effect* effect = Effect::fromHandle(static_cast<OfxImageEffectHandle>(handle));
    // Can still be null when no host is acting; the message is then dropped and the plug-in gets
    // its normal reply.
    return effect && effect->host() ? effect->host() : actingHost();
}

OfxStatus post(void* handle, const char* type, const char* id, const char* pattern,
               std::va_list args, bool persistent) {
    MessageRecord message{type ? type : "", id ? id : "", format(pattern, args), persistent, false};
    // Read before the record is moved away, since the reply depends on its type.
    const bool question = message.type == kOfxMessageQuestion;
    if (HostCore* host = hostOf(handle)) {
        host->recordMessage(std::move(message));
    }
    return question ? kOfxStatReplyYes : kOfxStatOK;
}

OfxStatus message(void* handle, const char* type, const char* id, const char* pattern, ...) {
    std::va_list args;
    va_start(args, pattern);
    const OfxStatus status = post(handle, type, id, pattern, args, false);
    va_end(args);
    return status;
}

OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* pattern,
                               ...) {
    std::va_list args;
    va_start(args, pattern);
    const OfxStatus status = post(handle, type, id, pattern, args, true);
    va_end(args);
    return status;
}

OfxStatus clearPersistentMessage(void* handle) {
    if (HostCore* host = hostOf(handle)) {
        host->recordMessage({"", "", "", true, true});
    }
    return kOfxStatOK;
}

const OfxMessageSuiteV1 kMessageSuiteV1{message};
const OfxMessageSuiteV2 kMessageSuiteV2{message, setPersistentMessage, clearPersistentMessage};

} // namespace

const OfxMessageSuiteV1& messageSuiteV1() noexcept {
    return kMessageSuiteV1;
}
const OfxMessageSuiteV2& messageSuiteV2() noexcept {
    return kMessageSuiteV2;
}

} // namespace ofxhost::detail
