// A small test effect built on the support layer, so that the tests can drive its instance
// side (clips, images, typed parameters, render arguments, exception statuses) through our
// host. Each render reports what it saw in the instance's "ProbeReport" property; the "Mode"
// choice picks how the render behaves.

#include "ofx/Support.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// The choice parameter's value is an index, so this order must match kModes below and the copy of
// the enum in InstanceTest.cpp. A new mode goes into all three places.
enum Mode { Copy, FetchWrongType, FetchMissingParam, FetchMissingClip, ThrowHoldingImages };
constexpr const char* kModes[] = {"Copy", "FetchWrongType", "FetchMissingParam", "FetchMissingClip",
                                  "ThrowHoldingImages"};
// InstanceTest.cpp looks the report up by its own copy of this literal; change both together.
constexpr const char* kReport = "ProbeReport";

const char* presence(const void* pointer) {
    return pointer != nullptr ? "set" : "null";
}

// The probe effect fetches its clips and parameters once, on construction, and keeps the pointers
// for every render. A fetch that throws means that no instance comes into being.
class ProbeEffect : public OFX::ImageEffect {
public:
    /// Fetches a "Source" clip, which the generator context lacks: construction then fails.
    explicit ProbeEffect(OfxImageEffectHandle handle)
        : OFX::ImageEffect(handle), output_(fetchClip("Output")), source_(fetchClip("Source")),
          mode_(fetchChoiceParam("Mode")), gain_(fetchDoubleParam("Gain")),
          count_(fetchIntParam("Count")), flag_(fetchBooleanParam("Flag")),
          tint_(fetchRGBParam("Tint")) {}

    // Works in two steps: it reads all arguments and parameters into the report, then does what
    // "Mode" asks. No image is fetched in the first step, so a failing parameter read leaves
    // nothing to release.
    void render(const OFX::RenderArguments& args) override {
        const auto tint = tint_->getValueAtTime(args.time);
        std::ostringstream report;
        // The text is compared literally by the tests, so spacing, order and number format matter.
        // Booleans print as 0 or 1, which is how three flags in a row become "101".
        report << "time=" << args.time << " window=" << args.renderWindow.x1 << ','
               << args.renderWindow.y1 << ',' << args.renderWindow.x2 << ',' << args.renderWindow.y2
               << " scale=" << args.renderScale.x << ',' << args.renderScale.y
               << " field=" << args.fieldToRender << " flags=" << args.sequentialRender
               << args.interactiveRender << args.draftRender << " gpu=" << args.openCLEnabled
               << args.cudaEnabled << args.metalEnabled
               << " queues=" << presence(args.openCLCommandQueue) << ','
               << presence(args.cudaStream) << ',' << presence(args.metalCommandQueue)
               << " gain=" << gain_->getValueAtTime(args.time)
               << " count=" << count_->getValueAtTime(args.time)
               << " flag=" << flag_->getValueAtTime(args.time) << " tint=" << tint[0] << ','
               << tint[1] << ',' << tint[2]
               << " thumbnail=" << source_->propertySet().getInt(kOfxImageClipPropThumbnail)
               << " abort=" << abort() << " output=" << output_->pixelDepth() << ','
               << output_->pixelComponents();
        // Stored before the switch, so that a mode that throws still leaves its report behind.
        propertySet().setString(kReport, report.str());

        switch (mode_->getValueAtTime(args.time)) {
        case FetchWrongType:
            // "Gain" is defined as a double parameter; asking for it as an integer must throw. The
            // break is reached only if the fetch wrongly succeeds, and render then returns
            // normally, which the test sees as the wrong status.
            fetchIntParam("Gain");
            break;
        case FetchMissingParam:
            fetchDoubleParam("NoSuchParam");
            break;
        case FetchMissingClip:
            fetchClip("NoSuchClip");
            break;
        // The braces are required: without them the jump to default would cross the initialization
        // of the two images. Both are locals, so unwinding from the throw destroys them, and the
        // test then counts no outstanding images.
        case ThrowHoldingImages: {
            const auto output = output_->fetchImage(args.time);
            const auto source = source_->fetchImage(args.time);
            throw std::runtime_error("images are released on the way out");
        }
        // Copy has no case of its own and lands here, as would any value outside the enum.
        default:
            copy(args);
        }
    }

private:
    /// Copies the source into the window of the output; transparent black where the source
    /// has no pixel (or there is no source image).
    void copy(const OFX::RenderArguments& args) {
        const auto output = output_->fetchImage(args.time);
        const auto source = source_->fetchImage(args.time);
        // A missing source is allowed and gives a cleared output, but without an output there is
        // nowhere to write, so the render fails.
        if (!output) {
            throw OFX::Exception::Suite(kOfxStatFailed);
        }
        const auto bytes = static_cast<std::size_t>(output->pixelBytes());
        // The upper edges are excluded: the window 0,0,4,2 visits x from 0 to 3 and y from 0 to 1.
        for (int y = args.renderWindow.y1; y < args.renderWindow.y2; ++y) {
            for (int x = args.renderWindow.x1; x < args.renderWindow.x2; ++x) {
                void* to = output->pixelAddress(x, y);
                // Asked per pixel, since a source image may cover less than the window. Null
                // stands for both cases, no image and no pixel here.
                const void* from = source ? source->pixelAddress(x, y) : nullptr;
                if (from != nullptr) {
                    std::memcpy(to, from, bytes);
                } else {
                    // Zero bytes are 0.0f in every float component, alpha included.
                    std::memset(to, 0, bytes);
                }
            }
        }
    }

    // Declared in the order the constructor initializes them, which is the order of the fetches.
    // Nothing in this class frees them.
    OFX::Clip* output_;
    OFX::Clip* source_;
    OFX::ChoiceParam* mode_;
    OFX::DoubleParam* gain_;
    OFX::IntParam* count_;
    OFX::BooleanParam* flag_;
    OFX::RGBParam* tint_;
};

class ProbeFactory : public OFX::PluginFactoryHelper<ProbeFactory> {
public:
    ProbeFactory() : OFX::PluginFactoryHelper<ProbeFactory>("VextrelProbe", 2, 7) {}

    void describe(OFX::ImageEffectDescriptor& desc) override {
        desc.setLabels("Probe", "Probe", "Probe");
        desc.addSupportedContext(kOfxImageEffectContextFilter);
        desc.addSupportedContext(kOfxImageEffectContextGenerator);
        desc.addSupportedBitDepth(kOfxBitDepthFloat);
    }

    void describeInContext(OFX::ImageEffectDescriptor& desc, const std::string& context) override {
        desc.defineClip("Output").addSupportedComponent(kOfxImageComponentRGBA);
        // The generator context is offered but has no "Source", so creating an instance in it
        // makes the constructor's fetch fail. The failed construction test depends on this.
        if (context != kOfxImageEffectContextGenerator) {
            desc.defineClip("Source").addSupportedComponent(kOfxImageComponentRGBA);
        }
        auto& mode = desc.defineChoiceParam("Mode");
        // The position in kModes becomes the option's index, which render compares with the enum.
        for (const char* option : kModes) {
            mode.appendOption(option);
        }
        // The tests' expected reports contain the defaults of "Count", "Flag" and "Tint", so
        // changing them here breaks those strings.
        desc.defineDoubleParam("Gain").setDefault(1.5);
        desc.defineIntParam("Count").setDefault(3);
        desc.defineBooleanParam("Flag").setDefault(true);
        desc.defineRGBParam("Tint").setDefault(0.25, 0.5, 0.75);
    }

    std::unique_ptr<OFX::ImageEffect> createInstance(OfxImageEffectHandle handle,
                                                     const std::string& /*context*/) override {
        // The context is ignored, so the same constructor runs in the generator context too and
        // throws there before an effect is returned.
        return std::make_unique<ProbeEffect>(handle);
    }
};

} // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& factories) {
    // Static because the array keeps a pointer to it after this function returns. Repeated calls
    // hand out the same factory.
    static ProbeFactory factory;
    factories.push_back(&factory);
}
