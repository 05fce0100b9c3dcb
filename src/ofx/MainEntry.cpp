// The main entry behind every record: finds the factory, dispatches the action to it or to an
// instance, and is the one place where exceptions become statuses.

#include "ofx/EffectDescriptor.h"
#include "ofx/Exceptions.h"
#include "ofx/ImageEffect.h"
#include "ofx/Registry.h"
#include "ofx/Suites.h"

#include <array>
#include <new>
#include <string_view>
#include <utility>

namespace OFX::Private {

namespace {

/// One action as it arrived.
struct Call {
    PluginFactory& factory;
    OfxImageEffectHandle effect;
    // Either set may wrap a null handle, since wrapping reads nothing; a handler touches only the
    // arguments its action needs.
    PropertySet inArgs;
    PropertySet outArgs;
};

using Handler = OfxStatus (*)(const Call&);

/// Loads not yet matched by an unload. The suites and the records live while any load is
/// open, so two hosts in one process sharing this module do not pull them from each other.
int gLoadCount = 0;

PropertySet effectProperties(OfxImageEffectHandle effect) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatus(suites().imageEffect->getPropertySet(effect, &props));
    return PropertySet(props);
}

// Gets the instance back from the pointer kept in the effect's properties. That pointer must have
// been stored as an ImageEffect*, because the cast from void* can neither check nor adjust it.
// Null means no instance is recorded and ends the action with kOfxStatErrBadHandle.
ImageEffect& instanceOf(const Call& call) {
    auto* instance =
        static_cast<ImageEffect*>(effectProperties(call.effect).getPointer(kOfxPropInstanceData));
    if (instance == nullptr) {
        throw Exception::Suite(kOfxStatErrBadHandle);
    }
    return *instance;
}

// Indices 0 to 3 are x1, y1, x2, y2, so 0, 0, 1920, 1080 is a window of 1920 columns and 1080
// rows.
OfxRectI readRect(const PropertySet& props, const char* name) {
    return {props.getInt(name, 0), props.getInt(name, 1), props.getInt(name, 2),
            props.getInt(name, 3)};
}

OfxPointD readPoint(const PropertySet& props, const char* name) {
    return {props.getDouble(name, 0), props.getDouble(name, 1)};
}

// A refused read counts as false, because Ignore makes getInt return 0. A host that does not know
// a flag can therefore still render.
bool readFlag(const PropertySet& props, const char* name) {
    return props.getInt(name, 0, OnFailure::Ignore) != 0;
}

// Time, scale, window and field use throwing reads, so a render without them ends before the
// instance's render starts. The flags and the GPU queues or stream are optional and fall back to
// false and null.
RenderArguments renderArguments(const PropertySet& in) {
    RenderArguments args;
    args.time = in.getDouble(kOfxPropTime);
    args.renderScale = readPoint(in, kOfxImageEffectPropRenderScale);
    args.renderWindow = readRect(in, kOfxImageEffectPropRenderWindow);
    args.fieldToRender = in.getString(kOfxImageEffectPropFieldToRender);
    args.sequentialRender = readFlag(in, kOfxImageEffectPropSequentialRenderStatus);
    args.interactiveRender = readFlag(in, kOfxImageEffectPropInteractiveRenderStatus);
    args.draftRender = readFlag(in, kOfxImageEffectPropRenderQualityDraft);
    args.openCLEnabled = readFlag(in, kOfxImageEffectPropOpenCLEnabled);
    args.cudaEnabled = readFlag(in, kOfxImageEffectPropCudaEnabled);
    args.metalEnabled = readFlag(in, kOfxImageEffectPropMetalEnabled);
    args.openCLCommandQueue =
        in.getPointer(kOfxImageEffectPropOpenCLCommandQueue, 0, OnFailure::Ignore);
    args.cudaStream = in.getPointer(kOfxImageEffectPropCudaStream, 0, OnFailure::Ignore);
    args.metalCommandQueue =
        in.getPointer(kOfxImageEffectPropMetalCommandQueue, 0, OnFailure::Ignore);
    return args;
}

// The suites come first so that the factory's load can already call the host. The count goes up
// last, so a load that throws is not counted.
OfxStatus load(const Call& call) {
    fetchSuites();
    call.factory.load();
    ++gLoadCount;
    return kOfxStatOK;
}

// The factory unloads while the suites are still there. With two loads open, the first unload
// takes the count from 2 to 1 and keeps everything; the second reaches 0 and releases suites and
// records. At count 0 an unload releases nothing and the count stays at 0.
OfxStatus unload(const Call& call) {
    call.factory.unload();
    if (gLoadCount > 0 && --gLoadCount == 0) {
        releaseSuites();
        releasePluginRecords();
    }
    return kOfxStatOK;
}

// The descriptor lives only for this call, so the factory must not keep a reference to it.
OfxStatus describe(const Call& call) {
    ImageEffectDescriptor desc(call.effect);
    call.factory.describe(desc);
    return kOfxStatOK;
}

OfxStatus describeInContext(const Call& call) {
    ImageEffectDescriptor desc(call.effect);
    call.factory.describeInContext(desc, call.inArgs.getString(kOfxImageEffectPropContext));
    return kOfxStatOK;
}

OfxStatus createInstance(const Call& call) {
    const std::string context = effectProperties(call.effect).getString(kOfxImageEffectPropContext);
    // The instance has recorded itself in "OfxPropInstanceData", which owns it until
    // "OfxActionDestroyInstance".
    static_cast<void>(call.factory.createInstance(call.effect, context).release());
    return kOfxStatOK;
}

// Ends the ownership that createInstance handed to the property. With no instance recorded,
// instanceOf throws and nothing is deleted.
OfxStatus destroyInstance(const Call& call) {
    delete &instanceOf(call);
    return kOfxStatOK;
}

OfxStatus render(const Call& call) {
    instanceOf(call).render(renderArguments(call.inArgs));
    return kOfxStatOK;
}

// Asks the instance whether a clip's image can stand in for the render. Only a true answer writes
// outArgs; false leaves them untouched and returns kOfxStatReplyDefault, so the host renders as
// usual.
OfxStatus isIdentity(const Call& call) {
    IsIdentityArguments args;
    args.time = call.inArgs.getDouble(kOfxPropTime);
    args.renderScale = readPoint(call.inArgs, kOfxImageEffectPropRenderScale);
    args.renderWindow = readRect(call.inArgs, kOfxImageEffectPropRenderWindow);
    args.fieldToRender = call.inArgs.getString(kOfxImageEffectPropFieldToRender);
    std::string clip;
    // Starts at the render time, so an instance that names only a clip passes through the same
    // frame.
    double time = args.time;
    if (!instanceOf(call).isIdentity(args, clip, time)) {
        return kOfxStatReplyDefault;
    }
    call.outArgs.setString(kOfxPropName, clip);
    call.outArgs.setDouble(kOfxPropTime, time);
    return kOfxStatOK;
}

// A change of any type other than parameter or clip is answered with kOfxStatOK without looking up
// the instance.
OfxStatus instanceChanged(const Call& call) {
    const std::string type = call.inArgs.getString(kOfxPropType);
    const std::string name = call.inArgs.getString(kOfxPropName);
    if (type == kOfxTypeParameter) {
        instanceOf(call).changedParam(name);
    } else if (type == kOfxTypeClip) {
        instanceOf(call).changedClip(name);
    }
    return kOfxStatOK;
}

/// Notifications whose base operation does nothing.
template <void (ImageEffect::*operation)()> OfxStatus notify(const Call& call) {
    (instanceOf(call).*operation)();
    return kOfxStatOK;
}

/// Questions the instance leaves to the host's defaults.
OfxStatus hostDefault(const Call&) {
    return kOfxStatReplyDefault;
}

// The size is spelled out and must change with the list: an entry beyond it does not compile, and
// one too few leaves a pair with an empty name and a null handler. Each notify entry takes its
// member function as a template argument, which gives it the plain Handler signature.
constexpr std::array<std::pair<std::string_view, Handler>, 22> kActions{{
    {kOfxActionLoad, &load},
    {kOfxActionUnload, &unload},
    {kOfxActionDescribe, &describe},
    {kOfxImageEffectActionDescribeInContext, &describeInContext},
    {kOfxActionCreateInstance, &createInstance},
    {kOfxActionDestroyInstance, &destroyInstance},
    {kOfxImageEffectActionRender, &render},
    {kOfxImageEffectActionIsIdentity, &isIdentity},
    {kOfxImageEffectActionBeginSequenceRender, &notify<&ImageEffect::beginSequenceRender>},
    {kOfxImageEffectActionEndSequenceRender, &notify<&ImageEffect::endSequenceRender>},
    {kOfxImageEffectActionGetRegionOfDefinition, &hostDefault},
    {kOfxImageEffectActionGetRegionsOfInterest, &hostDefault},
    {kOfxImageEffectActionGetFramesNeeded, &hostDefault},
    {kOfxImageEffectActionGetClipPreferences, &hostDefault},
    {kOfxImageEffectActionGetTimeDomain, &hostDefault},
    {kOfxActionPurgeCaches, &notify<&ImageEffect::purgeCaches>},
    {kOfxActionSyncPrivateData, &notify<&ImageEffect::syncPrivateData>},
    {kOfxActionBeginInstanceChanged, &notify<&ImageEffect::beginChanged>},
    {kOfxActionInstanceChanged, &instanceChanged},
    {kOfxActionEndInstanceChanged, &notify<&ImageEffect::endChanged>},
    {kOfxActionBeginInstanceEdit, &notify<&ImageEffect::beginEdit>},
    {kOfxActionEndInstanceEdit, &notify<&ImageEffect::endEdit>},
}};

Handler handlerOf(const char* action) {
    if (action != nullptr) {
        for (const auto& [name, handler] : kActions) {
            // Compares the text, not the address of the host's string.
            if (name == action) {
                return handler;
            }
        }
    }
    return nullptr;
}

} // namespace

// The action is looked up before the factory, so an unknown or null action gets
// kOfxStatReplyDefault even when no factory matches handleString.
OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs, const std::string& handleString) {
    try {
        const Handler handler = handlerOf(action);
        if (handler == nullptr) {
            return kOfxStatReplyDefault;
        }
        PluginFactory* factory = findFactory(handleString);
        if (factory == nullptr) {
            return kOfxStatErrBadHandle;
        }
        // The effect handle is opaque: the host gives it as const void*, its suites take it as
        // OfxImageEffectHandle.
        auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
        return handler(Call{*factory, effect, PropertySet(inArgs), PropertySet(outArgs)});
    } catch (const Exception::Suite& e) {
        // The status travels unchanged, so the host sees the code carried by the exception, such
        // as the kOfxStatErrBadHandle of instanceOf.
        return e.status();
    } catch (const Exception::HostInadequate&) {
        return kOfxStatErrMissingHostFeature;
    } catch (const Exception::PropertyUnknownToHost&) {
        return kOfxStatErrMissingHostFeature;
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        // Covers whatever is left, such as the std::runtime_error of a wrongly typed parameter; an
        // exception must not unwind into the host's C code.
        return kOfxStatFailed;
    }
}

} // namespace OFX::Private
