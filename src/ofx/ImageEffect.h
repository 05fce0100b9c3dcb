#pragma once

// The base of an effect instance. The main entry creates instances through the factory, finds
// them again through the effect's "OfxPropInstanceData" and routes the instance actions to the
// virtual operations below.

#include "ofx/Clip.h"
#include "ofx/Params.h"
#include "ofx/PropertySet.h"

#include <map>
#include <memory>
#include <string>

namespace OFX {

/// The arguments of "OfxImageEffectActionRender". The GPU properties are absent in hosts
/// without GPU renders: absent reads as false or null, as do the three render-status flags.
struct RenderArguments {
    double time = 0.0;                  ///< "OfxPropTime"
    OfxPointD renderScale{1.0, 1.0};    ///< "OfxImageEffectPropRenderScale"
    OfxRectI renderWindow{0, 0, 0, 0};  ///< "OfxImageEffectPropRenderWindow", in pixels
    std::string fieldToRender;          ///< "OfxImageEffectPropFieldToRender"
    bool sequentialRender = false;      ///< "OfxImageEffectPropSequentialRenderStatus"
    bool interactiveRender = false;     ///< "OfxImageEffectPropInteractiveRenderStatus"
    bool draftRender = false;           ///< "OfxImageEffectPropRenderQualityDraft"
    bool openCLEnabled = false;         ///< "OfxImageEffectPropOpenCLEnabled"
    bool cudaEnabled = false;           ///< "OfxImageEffectPropCudaEnabled"
    bool metalEnabled = false;          ///< "OfxImageEffectPropMetalEnabled"
    void* openCLCommandQueue = nullptr; ///< "OfxImageEffectPropOpenCLCommandQueue", host-owned
    void* cudaStream = nullptr;         ///< "OfxImageEffectPropCudaStream", host-owned
    void* metalCommandQueue = nullptr;  ///< "OfxImageEffectPropMetalCommandQueue", host-owned
};

/// The arguments of "OfxImageEffectActionIsIdentity".
struct IsIdentityArguments {
    double time = 0.0;
    OfxPointD renderScale{1.0, 1.0};
    OfxRectI renderWindow{0, 0, 0, 0};
    std::string fieldToRender;
};

/// An effect instance. The base owns the clip and parameter objects it hands out (plain
/// pointers, valid for the instance's life) and deletes them with the instance.
/// Every operation is called on a host thread.
class ImageEffect : public ParamSet {
public:
    /// Records this object in the effect's "OfxPropInstanceData" (failing kind).
    explicit ImageEffect(OfxImageEffectHandle handle);
    ~ImageEffect() override;

    OfxImageEffectHandle handle() const { return handle_; }
    const PropertySet& propertySet() const { return props_; }
    /// "OfxImageEffectPropContext" of the instance.
    std::string context() const;

    /// The named clip; a clip the host lacks throws as a suite call does.
    Clip* fetchClip(const std::string& name);
    /// Whether the host asks the current render to stop.
    bool abort() const;

    // Operations, in slot order; each base does nothing or answers nothing, so the host's
    // defaults apply.
    virtual void purgeCaches() {}
    virtual void syncPrivateData() {}
    /// Renders the frame; returning normally answers kOfxStatOK.
    virtual void render(const RenderArguments& args) = 0;
    virtual void beginSequenceRender() {}
    virtual void endSequenceRender() {}
    /// True with the clip and time to show instead of rendering; false lets the host render.
    virtual bool isIdentity(const IsIdentityArguments& /*args*/, std::string& /*identityClip*/,
                            double& /*identityTime*/) {
        return false;
    }
    virtual void beginEdit() {}
    virtual void endEdit() {}
    virtual void beginChanged() {}
    /// "OfxActionInstanceChanged" for the parameter or clip of that script name.
    virtual void changedParam(const std::string& /*name*/) {}
    virtual void changedClip(const std::string& /*name*/) {}
    virtual void endChanged() {}

private:
    OfxImageEffectHandle handle_;
    PropertySet props_;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
};

} // namespace OFX
