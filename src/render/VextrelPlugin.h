#pragma once

#include "ofx/Support.h"
#include "render/OpenClFrame.h"
#include "render/RenderParams.h"

#include <mutex>

namespace vextrel {

/// The effect instance, from "OfxActionCreateInstance" to "OfxActionDestroyInstance". The
/// clips and parameters belong to the OFX::ImageEffect base; this object holds plain pointers
/// to them. Renders one frame at a time (the host's default render thread safety); renders of
/// different instances may run at once.
class VextrelPlugin : public OFX::ImageEffect {
public:
    /// Fetches the clips "Output" and "Source", then every value parameter of the table by
    /// script name. A failing fetch throws and no instance is made.
    explicit VextrelPlugin(OfxImageEffectHandle handle);

    /// Output format check, images, thumbnail flag, settings at the render time, then the
    /// image processor; the images are released on every way out. Failures throw: an output
    /// clip that is not float RGBA kOfxStatErrUnsupported, an image fetch that yields no image
    /// kOfxStatFailed, images of different depth or components kOfxStatErrValue.
    void render(const OFX::RenderArguments& args) override;

    /// Frees the host and device memory that OpenCL renders keep between frames; waits for a
    /// render of this instance that uses it (hosts may send the two at once).
    void purgeCaches() override;

private:
    OFX::Clip* dstClip_;
    OFX::Clip* srcClip_;
    RenderParams params_;
    /// Held by the processing of a render and by purgeCaches.
    std::mutex openClMemoryMutex_;
    OpenClMemory openClMemory_;
};

} // namespace vextrel
