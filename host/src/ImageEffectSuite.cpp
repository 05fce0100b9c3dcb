#include "Suites.h"

#include "Defaults.h"
#include "HostCore.h"
#include "Runtime.h"
#include "ofxhost/Effect.h"
#include "ofxhost/ImageBuffer.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace ofxhost::detail {

namespace {

OfxStatus getPropertySet(OfxImageEffectHandle handle, OfxPropertySetHandle* properties) {
    Effect* effect = Effect::fromHandle(handle);
    if (!effect || !properties) {
        return kOfxStatErrBadHandle;
    }
    *properties = effect->properties().handle();
    return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle handle, OfxParamSetHandle* params) {
    Effect* effect = Effect::fromHandle(handle);
    if (!effect || !params) {
        return kOfxStatErrBadHandle;
    }
    *params = effect->params().handle();
    return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle handle, const char* name,
                     OfxPropertySetHandle* properties) {
    Effect* effect = Effect::fromHandle(handle);
    if (!effect || !name) {
        return kOfxStatErrBadHandle;
    }
    if (effect->isInstance()) {
        return kOfxStatErrUnsupported;
    }
    // addClip does not look for duplicates, so the name is checked here.
    if (effect->findClip(name)) {
        return kOfxStatErrExists;
    }
    Clip& clip = effect->addClip(name);
    defineClipDescriptor(clip.properties(), name);
    if (properties) {
        *properties = clip.properties().handle();
    }
    return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle handle, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* properties) {
    Effect* effect = Effect::fromHandle(handle);
    if (!effect || !name || !clip) {
        return kOfxStatErrBadHandle;
    }
    Clip* found = effect->findClip(name);
    if (!found) {
        return kOfxStatErrUnknown;
    }
    *clip = found->handle();
    if (properties) {
        *properties = found->properties().handle();
    }
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle handle, OfxPropertySetHandle* properties) {
    Clip* clip = Clip::fromHandle(handle);
    if (!clip || !properties) {
        return kOfxStatErrBadHandle;
    }
    *properties = clip->properties().handle();
    return kOfxStatOK;
}

/// The format an image of `clip` states: the clip's, unless a fault overrides it.
PixelFormat imageFormat(const Clip& clip, const Faults& faults) {
    PixelFormat format{clip.properties().getString(kOfxImageEffectPropPixelDepth),
                       clip.properties().getString(kOfxImageEffectPropComponents)};
    if (auto found = faults.imageFormat.find(clip.name()); found != faults.imageFormat.end()) {
        // An empty field keeps the clip's own value. That value may already come from
        // faults.clipFormat, in which case this override applies on top of it.
        format.depth = found->second.depth.empty() ? format.depth : found->second.depth;
        format.components =
            found->second.components.empty() ? format.components : found->second.components;
    }
    return format;
}

OfxStatus clipGetImage(OfxImageClipHandle handle, OfxTime time, const OfxRectD*,
                       OfxPropertySetHandle* imageHandle) {
    Clip* clip = Clip::fromHandle(handle);
    if (!clip || !imageHandle) {
        return kOfxStatErrBadHandle;
    }
    *imageHandle = nullptr;
    HostCore* host = clip->effect().host();
    InstanceRuntime* runtime = clip->effect().runtime();
    if (!host || !runtime) {
        return kOfxStatErrBadHandle;
    }
    const Faults& faults = host->options.faults;
    if (auto found = faults.imageFetchStatus.find(clip->name());
        found != faults.imageFetchStatus.end()) {
        return found->second;
    }
    FrameBinding frame;
    int serial = 0;
    OfxPointD scale{};
    {
        std::lock_guard lock(runtime->mutex);
        bool bound = false;
        for (const FrameBinding& candidate : runtime->frames) {
            if (candidate.clip == clip->name() && candidate.time == time) {
                frame = candidate;
                bound = true;
                break;
            }
        }
        if (!bound) {
            return kOfxStatFailed;
        }
        serial = ++runtime->imageSerial;
        scale = runtime->renderScale;
    }
    // OpenFX states row bytes as an int: a frame wider than 2^27 - 1 pixels cannot be described.
    const std::optional<std::uint64_t> rowBytes = frameBytes(frame.bounds.x2 - frame.bounds.x1, 1);
    if (!rowBytes || *rowBytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        return kOfxStatErrImageFormat;
    }
    const PixelFormat format = imageFormat(*clip, faults);
    const std::vector<int> bounds{frame.bounds.x1, frame.bounds.y1, frame.bounds.x2,
                                  frame.bounds.y2};
    auto image = std::make_unique<PropertySet>(SetKind::Image, host);
    image->setString(kOfxPropType, kOfxTypeImage);
    image->setString(kOfxImageEffectPropPixelDepth, format.depth);
    image->setString(kOfxImageEffectPropComponents, format.components);
    image->setString(kOfxImageEffectPropPreMultiplication,
                     clip->properties().getString(kOfxImageEffectPropPreMultiplication));
    image->setDoubles(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
    image->setDouble(kOfxImagePropPixelAspectRatio,
                     clip->properties().getDouble(kOfxImagePropPixelAspectRatio));
    image->setPointer(kOfxImagePropData, frame.data);
    image->setInts(kOfxImagePropBounds, bounds);
    image->setInts(kOfxImagePropRegionOfDefinition, bounds);
    image->setInt(kOfxImagePropRowBytes, static_cast<int>(*rowBytes));
    image->setString(kOfxImagePropField, kOfxImageFieldNone);
    image->setString(kOfxImagePropUniqueIdentifier,
                     clip->name() + "@" + std::to_string(time) + "#" + std::to_string(serial));
    if (faults.imageRecord) {
        faults.imageRecord(clip->name(), *image);
    }
    *imageHandle = host->addImage(std::move(image), *runtime).handle();
    return kOfxStatOK;
}

OfxStatus clipReleaseImage(OfxPropertySetHandle handle) {
    PropertySet* image = PropertySet::fromHandle(handle);
    if (!image || !image->host()) {
        return kOfxStatErrBadHandle;
    }
    // The host looks the address up among its outstanding images, so a clip's or effect's property
    // set is refused as well.
    return image->host()->releaseImage(image);
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle handle, OfxTime time, OfxRectD* bounds) {
    Clip* clip = Clip::fromHandle(handle);
    if (!clip || !bounds) {
        return kOfxStatErrBadHandle;
    }
    InstanceRuntime* runtime = clip->effect().runtime();
    if (!runtime) {
        return kOfxStatErrBadHandle;
    }
    {
        std::lock_guard lock(runtime->mutex);
        const FrameBinding* match = nullptr;
        for (const FrameBinding& frame : runtime->frames) {
            // The clip's first frame is a fallback that an exact time replaces: with frames at 0
            // and 1, time 1 gives the second and time 5 the first. clipGetImage has no such
            // fallback.
            if (frame.clip == clip->name() && (!match || frame.time == time)) {
                match = &frame;
            }
        }
        if (match) {
            *bounds = {static_cast<double>(match->bounds.x1), static_cast<double>(match->bounds.y1),
                       static_cast<double>(match->bounds.x2),
                       static_cast<double>(match->bounds.y2)};
            return kOfxStatOK;
        }
    }
    // No frame bound: the project's extent.
    const std::vector<double> extent =
        clip->effect().properties().doubles(kOfxImageEffectPropProjectExtent);
    *bounds = {0.0, 0.0, extent.at(0), extent.at(1)};
    return kOfxStatOK;
}

int abortQuery(OfxImageEffectHandle handle) {
    Effect* effect = Effect::fromHandle(handle);
    InstanceRuntime* runtime = effect ? effect->runtime() : nullptr;
    if (!runtime) {
        return 0;
    }
    unsigned int threadIndex = 0;
    multiThreadSuite().multiThreadIndex(&threadIndex);
    {
        std::lock_guard lock(runtime->mutex);
        ++runtime->abortQueriesByThread[threadIndex];
    }
    // fetch_add returns the old value, so the 1 counts this call. With abortAfter at 2, the first
    // two calls return 0 and the third returns 1; a negative value never aborts.
    const int queries = runtime->abortQueries.fetch_add(1) + 1;
    const int after = runtime->abortAfter.load();
    return after >= 0 && queries > after ? 1 : 0;
}

// Entries are positional and must follow the field order of OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 kImageEffectSuite{
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortQuery,         imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock,
};

} // namespace

const OfxImageEffectSuiteV1& imageEffectSuite() noexcept {
    return kImageEffectSuite;
}

} // namespace ofxhost::detail
