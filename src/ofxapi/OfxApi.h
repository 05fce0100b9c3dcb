#pragma once

// Our declarations of the published OpenFX image-effect C API: the records, handles, status
// codes and names, and the host suites at version 1, with every function table in the
// standard's slot order. Binary layouts follow the standard exactly, so real hosts and our own
// host can pass these structures across the library boundary.

#include <cstddef>

extern "C" {

using OfxStatus = int;
using OfxTime = double;

using OfxPropertySetHandle = struct OfxPropertySetStruct*;
using OfxImageEffectHandle = struct OfxImageEffectStruct*;
using OfxImageClipHandle = struct OfxImageClipStruct*;
using OfxParamSetHandle = struct OfxParamSetStruct*;
using OfxParamHandle = struct OfxParamStruct*;
using OfxImageMemoryHandle = struct OfxImageMemoryStruct*;
using OfxMutexHandle = struct OfxMutex*;

// Half-open, as the standard has it: x2 and y2 lie just outside. A rectangle 0, 0, 1920, 1080 is
// 1920 wide, and its last column is 1919.
struct OfxRectI {
    int x1, y1, x2, y2;
};
// The floating-point form, which the clip calls below use for the region wanted and for the region
// of definition. These are canonical coordinates, not pixel indexes, so render scale and pixel
// aspect ratio must be applied before comparing them with an `OfxRectI`.
struct OfxRectD {
    double x1, y1, x2, y2;
};
struct OfxPointD {
    double x, y;
};
// Used by `paramCopy` to limit the stretch of time whose keys are copied.
struct OfxRangeD {
    double min, max;
};

// The `host` handle has two uses: it goes back to the host as the first argument of `fetchSuite`,
// and it is the property set from which capability flags are read. The suite comes back as an
// untyped pointer, so the caller must cast it to the struct that fits both the name and the
// version it asked for.
struct OfxHost {
    OfxPropertySetHandle host;
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
};

using OfxPluginEntryPoint = OfxStatus(const char* action, const void* handle,
                                      OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// The field order is the binary layout. With 8-byte pointers the fields start at 0, 8, 16, 24, 28,
// 32 and 40; four bytes of padding follow `apiVersion`, which makes 48 in all. The record only
// points at its two strings, so their storage must last for as long as the host may read the
// record.
struct OfxPlugin {
    const char* pluginApi;
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    // The host calls this before it sends the load action, because the suites can only be fetched
    // from a host that is already known.
    void (*setHost)(OfxHost* host);
    // The alias names a function type, not a pointer, hence the star. All actions of the plug-in
    // arrive through this one function and are told apart by their string.
    OfxPluginEntryPoint* mainEntry;
};

using OfxGetNumberOfPluginsFn = int();
using OfxGetPluginFn = OfxPlugin*(int nth);

// A property is addressed by name and by a zero-based index, and the accessor must fit the
// property's type: pointer, string, double or int. The slots run in that order four times: set
// one, set many, get one, get many.
struct OfxPropertySuiteV1 {
    OfxStatus (*propSetPointer)(OfxPropertySetHandle, const char* property, int index, void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle, const char* property, int index,
                               const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle, const char* property, int index, double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle, const char* property, int index, int value);
    // The N forms take a count where the single forms take an index, and they start at element 0.
    // Reading a render window with `propGetIntN` and a count of 4 does the work of four
    // `propGetInt` calls with indexes 0 to 3. The array passed must hold at least `count`
    // elements.
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle, const char* property, int count,
                                 void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle, const char* property, int count,
                                const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle, const char* property, int count,
                                const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle, const char* property, int count,
                             const int* value);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle, const char* property, int index,
                                void** value);
    // The characters stay the property of the host: the caller must not free them, and should copy
    // a string it wants to keep.
    OfxStatus (*propGetString)(OfxPropertySetHandle, const char* property, int index, char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle, const char* property, int index,
                               double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle, const char* property, int index, int* value);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle, const char* property, int count,
                                 void** value);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle, const char* property, int count,
                                char** value);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle, const char* property, int count,
                                double* value);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle, const char* property, int count, int* value);
    OfxStatus (*propReset)(OfxPropertySetHandle, const char* property);
    // Gives the number of values a property holds, which is the way to size the array for an N
    // call on a property of variable length.
    OfxStatus (*propGetDimension)(OfxPropertySetHandle, const char* property, int* count);
};

/// The value calls are C varargs: a double parameter passes one double (or double*), an
/// integer, boolean or choice one int (or int*), an RGB three of them.
struct OfxParameterSuiteV1 {
    // Belongs to the describing phase: it adds a parameter to a descriptor and gives back the
    // property set on which defaults, ranges and labels are then set. A live instance looks its
    // parameters up by the same name with `paramGetHandle`.
    OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                             OfxPropertySetHandle* propertySet);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* propertySet);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet,
                                        OfxPropertySetHandle* propHandle);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
    // The compiler cannot check what follows the handle. The arguments are addresses the host
    // writes through, so their number and type must match the parameter: three `double*` for an
    // RGB, one `int*` for a choice. A `float*` in place of a `double*` would have the host write
    // eight bytes into four.
    OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
    // Both times are named arguments, so the result addresses start at the fourth position, not at
    // the third as in `paramGetDerivative`.
    OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
    // Takes values, not addresses. A `float` is widened to `double` on the way, but an integer is
    // not converted: for a double parameter pass 1.0, since a plain 1 would be read as the wrong
    // type.
    OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
    // Keys are numbered from zero in time order, so with `paramGetNumKeys` giving 3 the valid
    // values of `nthKey` are 0, 1 and 2.
    OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
    // The sign of `direction` picks the key: below zero searches backwards from `time`, zero wants
    // a key at `time` itself, above zero searches forwards.
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction,
                                  int* index);
    OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
    // The destination comes first. `dstOffset` shifts the copied keys in time: with an offset of
    // 10, a key at 5 lands at 15.
    OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                           const OfxRangeD* frameRange);
    // Opens a group of changes that the host may treat as a single undo step under `name`. It must
    // be closed by `paramEditEnd` on every path, an early return or an exception included.
    OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
};

struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
    OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
    // The describing counterpart of `clipGetHandle`: this one declares a clip on a descriptor, the
    // other finds the clip of that name on an instance.
    OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name,
                            OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name,
                               OfxImageClipHandle* clip, OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
    // The image comes back as a property set, from which the data pointer, bounds and row bytes
    // are read. Each successful call must be paired with one `clipReleaseImage`, after which the
    // pixel pointer must no longer be used.
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
    // Answers with a flag, not a status: nonzero asks the effect to stop. Keep it away from the
    // status helpers, which would read 0 as `kOfxStatOK` and 1 as `kOfxStatFailed`.
    int (*abort)(OfxImageEffectHandle imageEffect);
    // Yields a handle, not an address. The memory is reached between `imageMemoryLock`, which
    // gives the pointer, and `imageMemoryUnlock`; a pointer kept beyond the unlock may no longer
    // be valid. The handle is given back with `imageMemoryFree`.
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, std::size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
};

// Blocks obtained here must go back through `memoryFree` of the same suite, not through `free` or
// `delete`, since the host chooses the allocator.
struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, std::size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
};

using OfxThreadFunctionV1 = void(unsigned int threadIndex, unsigned int threadMax, void* customArg);

// `multiThread` runs `func` on several threads and returns when all of them are done, so
// `customArg` may point at the caller's stack. The function should split its work by the
// `threadMax` it receives, not by the `nThreads` that was asked for. With 1080 rows and a
// `threadMax` of 4, index 1 takes rows 270 to 539.
struct OfxMultiThreadSuiteV1 {
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    // A plain flag like `abort`, not a status: nonzero means that the calling thread was started
    // by `multiThread`.
    int (*multiThreadIsSpawnedThread)();
    // `lockCount` is the number of locks the mutex is born with; pass 0 for one that starts
    // unlocked. The handle must be given back through `mutexDestroy`.
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    // The `const` applies to the handle variable and not to the mutex behind it. As a top-level
    // `const` on a parameter it does not change the function's type.
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    // Does not wait: when the mutex is held elsewhere it returns a failure status. Unlock only
    // after a call that answered `kOfxStatOK`.
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
};

// The text is built from `format` and the arguments after it, in the manner of `printf`. Text that
// comes from elsewhere should be passed as an argument to "%s", as a percent sign in it would
// otherwise be taken for a conversion.
struct OfxMessageSuiteV1 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                         const char* format, ...);
};

// Shares its suite name and its first slot with version 1 and adds two slots. It fits only a table
// fetched with version 2: laid over the version 1 table that `fetchSuites` asks for, the two added
// slots would be read from beyond its end.
struct OfxMessageSuiteV2 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                         const char* format, ...);
    OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId,
                                      const char* format, ...);
    OfxStatus (*clearPersistentMessage)(void* handle);
};

} // extern "C"

// A table with a slot missing or doubled would crash on the other side of the boundary.
static_assert(sizeof(void*) != 8 || sizeof(OfxPlugin) == 48);
// These checks compare sizes alone. They catch a missing or an extra slot, but two slots that
// changed places would pass, so the order has to be compared with the standard by hand.
static_assert(sizeof(OfxHost) == 2 * sizeof(void*));
// Four value types times set one, set many, get one and get many make 16, plus reset and
// dimension.
static_assert(sizeof(OfxPropertySuiteV1) == 18 * sizeof(void*));
// Four slots define and look up, six read and write values, five handle keys, one copies and two
// bracket edits.
static_assert(sizeof(OfxParameterSuiteV1) == 18 * sizeof(void*));
// Two slots for the effect, six for clips, one for the abort flag and four for image memory.
static_assert(sizeof(OfxImageEffectSuiteV1) == 13 * sizeof(void*));
static_assert(sizeof(OfxMemorySuiteV1) == 2 * sizeof(void*));
// Four slots for threads and five for mutexes.
static_assert(sizeof(OfxMultiThreadSuiteV1) == 9 * sizeof(void*));
static_assert(sizeof(OfxMessageSuiteV2) == 3 * sizeof(void*));

// Names and codes, at global scope as the C API has them.

// Status codes.
inline constexpr OfxStatus kOfxStatOK = 0;
// The numbers cross the library boundary as plain ints, so they are fixed by the standard. Success
// is zero, which means that a status used directly as a condition reads the wrong way round.
inline constexpr OfxStatus kOfxStatFailed = 1;
inline constexpr OfxStatus kOfxStatErrFatal = 2;
inline constexpr OfxStatus kOfxStatErrUnknown = 3;
inline constexpr OfxStatus kOfxStatErrMissingHostFeature = 4;
inline constexpr OfxStatus kOfxStatErrUnsupported = 5;
inline constexpr OfxStatus kOfxStatErrExists = 6;
inline constexpr OfxStatus kOfxStatErrFormat = 7;
inline constexpr OfxStatus kOfxStatErrMemory = 8;
inline constexpr OfxStatus kOfxStatErrBadHandle = 9;
inline constexpr OfxStatus kOfxStatErrBadIndex = 10;
inline constexpr OfxStatus kOfxStatErrValue = 11;
// The three replies are answers, not errors, although their numbers lie above those of the errors.
// A test for "greater than zero" would therefore take a plain yes for a failure; use the
// predicates below.
inline constexpr OfxStatus kOfxStatReplyYes = 12;
inline constexpr OfxStatus kOfxStatReplyNo = 13;
inline constexpr OfxStatus kOfxStatReplyDefault = 14;
// The codes of the image-effect API start at 1000, apart from the general ones. Values must stay
// distinct: `ofxStatusName` has a case for each code, and two equal labels would not compile.
inline constexpr OfxStatus kOfxStatErrImageFormat = 1000;
inline constexpr OfxStatus kOfxStatGPUOutOfMemory = 1001;
inline constexpr OfxStatus kOfxStatGPURenderFailed = 1002;

/// The name of a status code ("kOfxStatErrValue"), or "unknown status".
const char* ofxStatusName(OfxStatus status);

/// Whether a host's answer to a suite call is a success: kOfxStatOK, or one of the replies
/// kOfxStatReplyYes, kOfxStatReplyNo and kOfxStatReplyDefault, which answer the call.
constexpr bool suiteCallSucceeded(OfxStatus status) {
    // A "no" is still a completed call: 13 gives true here, while 1 and 1001 give false. A caller
    // that needs the answer itself must compare the code after this test.
    return status == kOfxStatOK || status == kOfxStatReplyYes || status == kOfxStatReplyNo ||
           status == kOfxStatReplyDefault;
}

/// Whether a plug-in's answer to an action is a success: kOfxStatOK, or kOfxStatReplyDefault
/// (the plug-in leaves the action to the host's default).
constexpr bool actionSucceeded(OfxStatus status) {
    // Narrower than the test for suite calls: 0 and 14 pass, but 12 and 13, a yes or a no, do not
    // count as an answer to an action.
    return status == kOfxStatOK || status == kOfxStatReplyDefault;
}

// Plug-in API.
inline constexpr const char* kOfxImageEffectPluginApi = "OfxImageEffectPluginAPI";
// The version of the API, which goes into `OfxPlugin::apiVersion`. It is separate from the
// plug-in's own major and minor version and from the version number passed to `fetchSuite`.
inline constexpr int kOfxImageEffectPluginApiVersion = 1;

// Suite names.
inline constexpr const char* kOfxPropertySuite = "OfxPropertySuite";
// The host matches these names as text. The suite version is not part of the name but travels as a
// separate number in `fetchSuite`.
inline constexpr const char* kOfxParameterSuite = "OfxParameterSuite";
inline constexpr const char* kOfxImageEffectSuite = "OfxImageEffectSuite";
inline constexpr const char* kOfxMemorySuite = "OfxMemorySuite";
inline constexpr const char* kOfxMultiThreadSuite = "OfxMultiThreadSuite";
inline constexpr const char* kOfxMessageSuite = "OfxMessageSuite";
// This suite and the two after it have no table struct here, which is why `HostSuites` holds them
// as untyped pointers.
inline constexpr const char* kOfxInteractSuite = "OfxInteractSuite";
inline constexpr const char* kOfxProgressSuite = "OfxProgressSuite";
inline constexpr const char* kOfxTimeLineSuite = "OfxTimeLineSuite";

// Actions.
inline constexpr const char* kOfxActionLoad = "OfxActionLoad";
// An action arrives as a `const char*` from the other side of the boundary, so it must be compared
// by content, as with `strcmp`. The host's "OfxActionUnload" is not the same address as this
// constant even though the text is equal.
inline constexpr const char* kOfxActionUnload = "OfxActionUnload";
// Describes the plug-in as a whole, once. Clips and parameters are declared later, in
// `kOfxImageEffectActionDescribeInContext`, which comes once for each context the host takes up.
inline constexpr const char* kOfxActionDescribe = "OfxActionDescribe";
inline constexpr const char* kOfxActionPurgeCaches = "OfxActionPurgeCaches";
inline constexpr const char* kOfxActionSyncPrivateData = "OfxActionSyncPrivateData";
inline constexpr const char* kOfxActionCreateInstance = "OfxActionCreateInstance";
// The counterpart of the create action and the last point at which private data attached to the
// instance can be freed.
inline constexpr const char* kOfxActionDestroyInstance = "OfxActionDestroyInstance";
inline constexpr const char* kOfxActionInstanceChanged = "OfxActionInstanceChanged";
// Begin and end bracket one or more `kOfxActionInstanceChanged` calls, so work common to several
// changes can wait for the end.
inline constexpr const char* kOfxActionBeginInstanceChanged = "OfxActionBeginInstanceChanged";
inline constexpr const char* kOfxActionEndInstanceChanged = "OfxActionEndInstanceChanged";
inline constexpr const char* kOfxActionBeginInstanceEdit = "OfxActionBeginInstanceEdit";
inline constexpr const char* kOfxActionEndInstanceEdit = "OfxActionEndInstanceEdit";
inline constexpr const char* kOfxImageEffectActionGetRegionOfDefinition =
    "OfxImageEffectActionGetRegionOfDefinition";
// Runs against the flow of the image: given the region to be rendered, the effect names the region
// it needs from its inputs. The region of definition, by contrast, is the area in which the effect
// has an image at all.
inline constexpr const char* kOfxImageEffectActionGetRegionsOfInterest =
    "OfxImageEffectActionGetRegionsOfInterest";
inline constexpr const char* kOfxImageEffectActionGetTimeDomain =
    "OfxImageEffectActionGetTimeDomain";
inline constexpr const char* kOfxImageEffectActionGetFramesNeeded =
    "OfxImageEffectActionGetFramesNeeded";
inline constexpr const char* kOfxImageEffectActionGetClipPreferences =
    "OfxImageEffectActionGetClipPreferences";
// Here the two successes differ: `kOfxStatOK` says that the effect passes an input through and
// need not render, `kOfxStatReplyDefault` says that it must render. `actionSucceeded` is true for
// both, so the code itself has to be looked at.
inline constexpr const char* kOfxImageEffectActionIsIdentity = "OfxImageEffectActionIsIdentity";
inline constexpr const char* kOfxImageEffectActionRender = "OfxImageEffectActionRender";
// Opens a run of render actions that the matching end action closes; what is set up for the run
// belongs between the two.
inline constexpr const char* kOfxImageEffectActionBeginSequenceRender =
    "OfxImageEffectActionBeginSequenceRender";
inline constexpr const char* kOfxImageEffectActionEndSequenceRender =
    "OfxImageEffectActionEndSequenceRender";
inline constexpr const char* kOfxImageEffectActionDescribeInContext =
    "OfxImageEffectActionDescribeInContext";

// Object types ("OfxPropType").
inline constexpr const char* kOfxTypeImageEffectHost = "OfxTypeImageEffectHost";
inline constexpr const char* kOfxTypeImageEffect = "OfxTypeImageEffect";
// Descriptor and instance carry different type strings, here and for parameters, so "OfxPropType"
// tells which of the two a property set belongs to.
inline constexpr const char* kOfxTypeImageEffectInstance = "OfxTypeImageEffectInstance";
inline constexpr const char* kOfxTypeParameter = "OfxTypeParameter";
inline constexpr const char* kOfxTypeParameterInstance = "OfxTypeParameterInstance";
inline constexpr const char* kOfxTypeClip = "OfxTypeClip";
inline constexpr const char* kOfxTypeImage = "OfxTypeImage";

// General properties.
inline constexpr const char* kOfxPropAPIVersion = "OfxPropAPIVersion";
inline constexpr const char* kOfxPropType = "OfxPropType";
inline constexpr const char* kOfxPropName = "OfxPropName";
inline constexpr const char* kOfxPropVersion = "OfxPropVersion";
inline constexpr const char* kOfxPropVersionLabel = "OfxPropVersionLabel";
inline constexpr const char* kOfxPropLabel = "OfxPropLabel";
inline constexpr const char* kOfxPropShortLabel = "OfxPropShortLabel";
inline constexpr const char* kOfxPropLongLabel = "OfxPropLongLabel";
inline constexpr const char* kOfxPropPluginDescription = "OfxPropPluginDescription";
inline constexpr const char* kOfxPropTime = "OfxPropTime";
// A pointer slot on the effect instance for the plug-in's own object. The host only stores the
// address, so the plug-in must free the object itself.
inline constexpr const char* kOfxPropInstanceData = "OfxPropInstanceData";
inline constexpr const char* kOfxPropIsInteractive = "OfxPropIsInteractive";
inline constexpr const char* kOfxPropChangeReason = "OfxPropChangeReason";
inline constexpr const char* kOfxPropEffectInstance = "OfxPropEffectInstance";

// Host properties.
inline constexpr const char* kOfxImageEffectHostPropIsBackground =
    "OfxImageEffectHostPropIsBackground";
// One of the two flags that `fetchSuites` reads from the host; the other is the custom-interact
// flag that follows. If either is nonzero, the interact suite becomes required.
inline constexpr const char* kOfxImageEffectPropSupportsOverlays =
    "OfxImageEffectPropSupportsOverlays";
inline constexpr const char* kOfxParamHostPropSupportsCustomInteract =
    "OfxParamHostPropSupportsCustomInteract";
inline constexpr const char* kOfxPropHostOSHandle = "OfxPropHostOSHandle";
inline constexpr const char* kOfxImageEffectPropSupportsMultipleClipDepths =
    "OfxImageEffectPropSupportsMultipleClipDepths";
inline constexpr const char* kOfxImageEffectPropSetableFrameRate =
    "OfxImageEffectPropSetableFrameRate";
inline constexpr const char* kOfxImageEffectPropSetableFielding =
    "OfxImageEffectPropSetableFielding";
inline constexpr const char* kOfxParamHostPropSupportsStringAnimation =
    "OfxParamHostPropSupportsStringAnimation";
inline constexpr const char* kOfxParamHostPropSupportsChoiceAnimation =
    "OfxParamHostPropSupportsChoiceAnimation";
inline constexpr const char* kOfxParamHostPropSupportsBooleanAnimation =
    "OfxParamHostPropSupportsBooleanAnimation";
inline constexpr const char* kOfxParamHostPropSupportsCustomAnimation =
    "OfxParamHostPropSupportsCustomAnimation";
inline constexpr const char* kOfxParamHostPropSupportsParametricAnimation =
    "OfxParamHostPropSupportsParametricAnimation";
inline constexpr const char* kOfxParamHostPropMaxParameters = "OfxParamHostPropMaxParameters";
inline constexpr const char* kOfxParamHostPropMaxPages = "OfxParamHostPropMaxPages";
inline constexpr const char* kOfxParamHostPropPageRowColumnCount =
    "OfxParamHostPropPageRowColumnCount";
inline constexpr const char* kOfxImageEffectHostPropNativeOrigin =
    "OfxImageEffectHostPropNativeOrigin";
// A value of the native-origin property, not a property of its own, despite the "Prop" in its
// text.
inline constexpr const char* kOfxHostNativeOriginBottomLeft =
    "OfxImageEffectHostPropNativeOriginBottomLeft";
inline constexpr const char* kOfxImageEffectPropOpenGLRenderSupported =
    "OfxImageEffectPropOpenGLRenderSupported";

// Image-effect descriptor and instance properties.
inline constexpr const char* kOfxImageEffectPropContext = "OfxImageEffectPropContext";
inline constexpr const char* kOfxImageEffectContextFilter = "OfxImageEffectContextFilter";
inline constexpr const char* kOfxImageEffectContextGeneral = "OfxImageEffectContextGeneral";
inline constexpr const char* kOfxImageEffectContextGenerator = "OfxImageEffectContextGenerator";
inline constexpr const char* kOfxImageEffectContextTransition = "OfxImageEffectContextTransition";
inline constexpr const char* kOfxImageEffectPluginPropGrouping = "OfxImageEffectPluginPropGrouping";
inline constexpr const char* kOfxImageEffectPropSupportedContexts =
    "OfxImageEffectPropSupportedContexts";
inline constexpr const char* kOfxImageEffectPropSupportedPixelDepths =
    "OfxImageEffectPropSupportedPixelDepths";
inline constexpr const char* kOfxImageEffectPluginPropSingleInstance =
    "OfxImageEffectPluginPropSingleInstance";
inline constexpr const char* kOfxImageEffectPluginPropHostFrameThreading =
    "OfxImageEffectPluginPropHostFrameThreading";
inline constexpr const char* kOfxImageEffectPropSupportsMultiResolution =
    "OfxImageEffectPropSupportsMultiResolution";
inline constexpr const char* kOfxImageEffectPropSupportsTiles = "OfxImageEffectPropSupportsTiles";
inline constexpr const char* kOfxImageEffectPropTemporalClipAccess =
    "OfxImageEffectPropTemporalClipAccess";
inline constexpr const char* kOfxImageEffectPluginPropFieldRenderTwiceAlways =
    "OfxImageEffectPluginPropFieldRenderTwiceAlways";
inline constexpr const char* kOfxImageEffectPropSupportsMultipleClipPARs =
    "OfxImageEffectPropSupportsMultipleClipPARs";
inline constexpr const char* kOfxImageEffectPluginRenderThreadSafety =
    "OfxImageEffectPluginRenderThreadSafety";
inline constexpr const char* kOfxImageEffectPropNoSpatialAwareness =
    "OfxImageEffectPropNoSpatialAwareness";
inline constexpr const char* kOfxPluginPropFilePath = "OfxPluginPropFilePath";
inline constexpr const char* kOfxImageEffectPluginPropOverlayInteractV1 =
    "OfxImageEffectPluginPropOverlayInteractV1";
inline constexpr const char* kOfxImageEffectPropClipPreferencesSlaveParam =
    "OfxImageEffectPropClipPreferencesSlaveParam";
inline constexpr const char* kOfxImageEffectRenderUnsafe = "OfxImageEffectRenderUnsafe";
inline constexpr const char* kOfxImageEffectRenderInstanceSafe = "OfxImageEffectRenderInstanceSafe";
inline constexpr const char* kOfxImageEffectRenderFullySafe = "OfxImageEffectRenderFullySafe";
inline constexpr const char* kOfxImageEffectInstancePropSequentialRender =
    "OfxImageEffectInstancePropSequentialRender";
inline constexpr const char* kOfxImageEffectInstancePropEffectDuration =
    "OfxImageEffectInstancePropEffectDuration";
inline constexpr const char* kOfxImageEffectPropProjectSize = "OfxImageEffectPropProjectSize";
inline constexpr const char* kOfxImageEffectPropProjectOffset = "OfxImageEffectPropProjectOffset";
inline constexpr const char* kOfxImageEffectPropProjectExtent = "OfxImageEffectPropProjectExtent";
inline constexpr const char* kOfxImageEffectPropProjectPixelAspectRatio =
    "OfxImageEffectPropProjectPixelAspectRatio";
inline constexpr const char* kOfxImageEffectPropFrameRate = "OfxImageEffectPropFrameRate";

// GPU rendering.
inline constexpr const char* kOfxImageEffectPropOpenCLRenderSupported =
    "OfxImageEffectPropOpenCLRenderSupported";
// The "Supported" properties state what a host or plug-in can do; the "Enabled" ones come with the
// render arguments and state what this render uses. When one is set, the image data refers to GPU
// memory, and reading it as an ordinary address on the CPU would fail.
inline constexpr const char* kOfxImageEffectPropOpenCLEnabled = "OfxImageEffectPropOpenCLEnabled";
inline constexpr const char* kOfxImageEffectPropOpenCLCommandQueue =
    "OfxImageEffectPropOpenCLCommandQueue";
inline constexpr const char* kOfxImageEffectPropCudaRenderSupported =
    "OfxImageEffectPropCudaRenderSupported";
inline constexpr const char* kOfxImageEffectPropCudaStreamSupported =
    "OfxImageEffectPropCudaStreamSupported";
inline constexpr const char* kOfxImageEffectPropCudaEnabled = "OfxImageEffectPropCudaEnabled";
inline constexpr const char* kOfxImageEffectPropCudaStream = "OfxImageEffectPropCudaStream";
inline constexpr const char* kOfxImageEffectPropMetalRenderSupported =
    "OfxImageEffectPropMetalRenderSupported";
inline constexpr const char* kOfxImageEffectPropMetalEnabled = "OfxImageEffectPropMetalEnabled";
inline constexpr const char* kOfxImageEffectPropMetalCommandQueue =
    "OfxImageEffectPropMetalCommandQueue";

// Clips and images.
inline constexpr const char* kOfxImageEffectSimpleSourceClipName = "Source";
// Clip names are bare words without the "Ofx" prefix. They must match exactly between `clipDefine`
// and `clipGetHandle`.
inline constexpr const char* kOfxImageEffectOutputClipName = "Output";
inline constexpr const char* kOfxImageEffectPropSupportedComponents =
    "OfxImageEffectPropSupportedComponents";
inline constexpr const char* kOfxImageEffectPropComponents = "OfxImageEffectPropComponents";
inline constexpr const char* kOfxImageEffectPropPixelDepth = "OfxImageEffectPropPixelDepth";
inline constexpr const char* kOfxImageEffectPropPreMultiplication =
    "OfxImageEffectPropPreMultiplication";
inline constexpr const char* kOfxImageComponentRGBA = "OfxImageComponentRGBA";
inline constexpr const char* kOfxImageComponentRGB = "OfxImageComponentRGB";
inline constexpr const char* kOfxImageComponentAlpha = "OfxImageComponentAlpha";
inline constexpr const char* kOfxImageComponentNone = "OfxImageComponentNone";
inline constexpr const char* kOfxBitDepthNone = "OfxBitDepthNone";
// Bytes per component are 1 for byte, 2 for short and half, and 4 for float, so an RGBA float
// pixel takes 16.
inline constexpr const char* kOfxBitDepthByte = "OfxBitDepthByte";
inline constexpr const char* kOfxBitDepthShort = "OfxBitDepthShort";
inline constexpr const char* kOfxBitDepthHalf = "OfxBitDepthHalf";
inline constexpr const char* kOfxBitDepthFloat = "OfxBitDepthFloat";
inline constexpr const char* kOfxImageClipPropIsMask = "OfxImageClipPropIsMask";
inline constexpr const char* kOfxImageClipPropOptional = "OfxImageClipPropOptional";
inline constexpr const char* kOfxImageClipPropConnected = "OfxImageClipPropConnected";
/// A host extension some hosts provide on clip instances; the leading k is part of the name.
inline constexpr const char* kOfxImageClipPropThumbnail = "kOfxImageClipPropThumbnail";
// Points at the pixel in the lower left corner of the bounds, and rows go upwards from there.
inline constexpr const char* kOfxImagePropData = "OfxImagePropData";
inline constexpr const char* kOfxImagePropBounds = "OfxImagePropBounds";
inline constexpr const char* kOfxImagePropRegionOfDefinition = "OfxImagePropRegionOfDefinition";
// The distance in bytes from one row to the next, which may include padding or be negative, so it
// must not be worked out from the width. With bounds starting at 0, 0, a stride of 30720 and RGBA
// float pixels, pixel 10, 5 lies at 5 * 30720 + 10 * 16 = 153760 bytes from the data pointer.
inline constexpr const char* kOfxImagePropRowBytes = "OfxImagePropRowBytes";
inline constexpr const char* kOfxImagePropField = "OfxImagePropField";
inline constexpr const char* kOfxImagePropPixelAspectRatio = "OfxImagePropPixelAspectRatio";
inline constexpr const char* kOfxImagePropUniqueIdentifier = "OfxImagePropUniqueIdentifier";
inline constexpr const char* kOfxImageClipPropFieldExtraction = "OfxImageClipPropFieldExtraction";
// The text lacks the "Image" of the constant's name, as it does in `kOfxImageFieldNone`. Use the
// constants and do not derive the text from their names.
inline constexpr const char* kOfxImageFieldDoubled = "OfxFieldDoubled";
inline constexpr const char* kOfxImageClipPropFieldOrder = "OfxImageClipPropFieldOrder";
// The unmapped properties tell what the source had before the host converted it to the form given
// to the effect.
inline constexpr const char* kOfxImageClipPropUnmappedPixelDepth =
    "OfxImageClipPropUnmappedPixelDepth";
inline constexpr const char* kOfxImageClipPropUnmappedComponents =
    "OfxImageClipPropUnmappedComponents";
inline constexpr const char* kOfxImageEffectPropUnmappedFrameRange =
    "OfxImageEffectPropUnmappedFrameRange";
inline constexpr const char* kOfxImageEffectPropUnmappedFrameRate =
    "OfxImageEffectPropUnmappedFrameRate";
inline constexpr const char* kOfxImageClipPropContinuousSamples =
    "OfxImageClipPropContinuousSamples";
// Another value whose text differs from its name: "Alpha" is added and the m is lower case.
inline constexpr const char* kOfxImagePreMultiplied = "OfxImageAlphaPremultiplied";

// Render arguments.
inline constexpr const char* kOfxImageEffectPropRenderScale = "OfxImageEffectPropRenderScale";
// Four ints in pixel coordinates with the render scale already applied. At scale 0.5 and square
// pixels, a full 1920 by 1080 frame gives the window 0, 0, 960, 540.
inline constexpr const char* kOfxImageEffectPropRenderWindow = "OfxImageEffectPropRenderWindow";
inline constexpr const char* kOfxImageEffectPropFieldToRender = "OfxImageEffectPropFieldToRender";
inline constexpr const char* kOfxImageEffectPropSequentialRenderStatus =
    "OfxImageEffectPropSequentialRenderStatus";
inline constexpr const char* kOfxImageEffectPropInteractiveRenderStatus =
    "OfxImageEffectPropInteractiveRenderStatus";
inline constexpr const char* kOfxImageEffectPropRenderQualityDraft =
    "OfxImageEffectPropRenderQualityDraft";
inline constexpr const char* kOfxImageEffectPropFrameRange = "OfxImageEffectPropFrameRange";
inline constexpr const char* kOfxImageEffectPropFrameStep = "OfxImageEffectPropFrameStep";
inline constexpr const char* kOfxImageFieldNone = "OfxFieldNone";

// Parameters.
inline constexpr const char* kOfxParamTypeInteger = "OfxParamTypeInteger";
inline constexpr const char* kOfxParamTypeDouble = "OfxParamTypeDouble";
inline constexpr const char* kOfxParamTypeBoolean = "OfxParamTypeBoolean";
// The value of a choice is the zero-based index of an option, not its text.
inline constexpr const char* kOfxParamTypeChoice = "OfxParamTypeChoice";
inline constexpr const char* kOfxParamTypeRGB = "OfxParamTypeRGB";
inline constexpr const char* kOfxParamTypeRGBA = "OfxParamTypeRGBA";
inline constexpr const char* kOfxParamTypeString = "OfxParamTypeString";
inline constexpr const char* kOfxParamTypeGroup = "OfxParamTypeGroup";
inline constexpr const char* kOfxParamTypePage = "OfxParamTypePage";
inline constexpr const char* kOfxParamTypePushButton = "OfxParamTypePushButton";
inline constexpr const char* kOfxParamPropType = "OfxParamPropType";
inline constexpr const char* kOfxParamPropScriptName = "OfxParamPropScriptName";
inline constexpr const char* kOfxParamPropDefault = "OfxParamPropDefault";
inline constexpr const char* kOfxParamPropMin = "OfxParamPropMin";
inline constexpr const char* kOfxParamPropMax = "OfxParamPropMax";
// The display pair sets the span of the slider, while the minimum and maximum above are the limits
// of the value. With limits 0 and 100 and a display range of 0 to 10, a value of 50 can still be
// typed in.
inline constexpr const char* kOfxParamPropDisplayMin = "OfxParamPropDisplayMin";
inline constexpr const char* kOfxParamPropDisplayMax = "OfxParamPropDisplayMax";
inline constexpr const char* kOfxParamPropIncrement = "OfxParamPropIncrement";
inline constexpr const char* kOfxParamPropDigits = "OfxParamPropDigits";
inline constexpr const char* kOfxParamPropDoubleType = "OfxParamPropDoubleType";
inline constexpr const char* kOfxParamDoubleTypePlain = "OfxParamDoubleTypePlain";
inline constexpr const char* kOfxParamDoubleTypeScale = "OfxParamDoubleTypeScale";
// Holds the name of a group parameter, so the text must equal the name under which that group was
// defined.
inline constexpr const char* kOfxParamPropParent = "OfxParamPropParent";
inline constexpr const char* kOfxParamPropPageChild = "OfxParamPropPageChild";
// One string per option, at indexes from 0. The index is what the parameter stores, so inserting
// an option before others changes what an already stored value selects.
inline constexpr const char* kOfxParamPropChoiceOption = "OfxParamPropChoiceOption";
inline constexpr const char* kOfxParamPropHint = "OfxParamPropHint";
inline constexpr const char* kOfxParamPropAnimates = "OfxParamPropAnimates";
inline constexpr const char* kOfxParamPropIsAnimating = "OfxParamPropIsAnimating";
inline constexpr const char* kOfxParamPropEnabled = "OfxParamPropEnabled";
// Hides the parameter from the user, whereas `kOfxParamPropEnabled` at 0 leaves it visible but not
// editable.
inline constexpr const char* kOfxParamPropSecret = "OfxParamPropSecret";
// The 2D and 3D types take two or three values, or addresses, in the varargs calls of the
// parameter suite.
inline constexpr const char* kOfxParamTypeDouble2D = "OfxParamTypeDouble2D";
inline constexpr const char* kOfxParamTypeDouble3D = "OfxParamTypeDouble3D";
inline constexpr const char* kOfxParamTypeInteger2D = "OfxParamTypeInteger2D";
inline constexpr const char* kOfxParamTypeInteger3D = "OfxParamTypeInteger3D";
inline constexpr const char* kOfxParamTypeCustom = "OfxParamTypeCustom";
inline constexpr const char* kOfxParamPropDataPtr = "OfxParamPropDataPtr";
inline constexpr const char* kOfxParamPropIsAutoKeying = "OfxParamPropIsAutoKeying";
// The spelling is the standard's own and part of the contract. A corrected one would name a
// property the host does not know.
inline constexpr const char* kOfxParamPropPersistant = "OfxParamPropPersistant";
inline constexpr const char* kOfxParamPropEvaluateOnChange = "OfxParamPropEvaluateOnChange";
inline constexpr const char* kOfxParamPropPluginMayWrite = "OfxParamPropPluginMayWrite";
inline constexpr const char* kOfxParamPropCacheInvalidation = "OfxParamPropCacheInvalidation";
inline constexpr const char* kOfxParamInvalidateValueChange = "OfxParamInvalidateValueChange";
inline constexpr const char* kOfxParamPropCanUndo = "OfxParamPropCanUndo";
inline constexpr const char* kOfxParamPropDefaultCoordinateSystem =
    "OfxParamPropDefaultCoordinateSystem";
inline constexpr const char* kOfxParamCoordinatesCanonical = "OfxParamCoordinatesCanonical";
inline constexpr const char* kOfxParamPropShowTimeMarker = "OfxParamPropShowTimeMarker";
inline constexpr const char* kOfxParamPropDimensionLabel = "OfxParamPropDimensionLabel";
inline constexpr const char* kOfxParamPropStringMode = "OfxParamPropStringMode";
inline constexpr const char* kOfxParamStringIsSingleLine = "OfxParamStringIsSingleLine";
inline constexpr const char* kOfxParamPropStringFilePathExists = "OfxParamPropStringFilePathExists";
inline constexpr const char* kOfxParamPropGroupOpen = "OfxParamPropGroupOpen";

// Messages.
inline constexpr const char* kOfxMessageError = "OfxMessageError";
inline constexpr const char* kOfxMessageWarning = "OfxMessageWarning";
inline constexpr const char* kOfxMessageMessage = "OfxMessageMessage";
inline constexpr const char* kOfxMessageLog = "OfxMessageLog";
// The one message type that expects an answer: the host returns `kOfxStatReplyYes` or
// `kOfxStatReplyNo` as the status of the call, which is why `suiteCallSucceeded` accepts both.
inline constexpr const char* kOfxMessageQuestion = "OfxMessageQuestion";
