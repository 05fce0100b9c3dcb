#pragma once

#include "ofxhost/PropertySet.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ofxhost {

/// A pixel format as clip and image properties state it; an empty field keeps the host's.
struct PixelFormat {
    std::string depth;      ///< "OfxImageEffectPropPixelDepth", e.g. "OfxBitDepthByte"
    std::string components; ///< "OfxImageEffectPropComponents", e.g. "OfxImageComponentRGB"
};

/// Host behaviour that tests switch on to see how a plug-in copes. Every field may change
/// between actions; each one takes effect where its comment says.
struct Faults {
    /// Property suite refusals on plug-in-visible sets (every call).
    std::vector<PropertyFault> properties;
    /// Suites fetchSuite answers with null, by name ("OfxMultiThreadSuite"), every version.
    std::set<std::string, std::less<>> missingSuites;
    /// Clip instances made from now on lack "kOfxImageClipPropThumbnail".
    bool noThumbnailProperty = false;
    /// clipGetImage on the named clip answers this status and gives no image.
    std::map<std::string, OfxStatus, std::less<>> imageFetchStatus;
    /// paramGetValue / paramGetValueAtTime of the named parameter answer this status.
    std::map<std::string, OfxStatus, std::less<>> paramReadStatus;
    /// Clip instances made from now on state this format (by clip name).
    std::map<std::string, PixelFormat, std::less<>> clipFormat;
    /// Images fetched from the named clip state this format; the pixels stay float RGBA.
    std::map<std::string, PixelFormat, std::less<>> imageFormat;
    /// multiThreadNumCPUs answers this status (and no count) when set to an error.
    OfxStatus numCpusStatus = kOfxStatOK;
    /// multiThread answers this status, running nothing, when set to an error.
    OfxStatus multiThreadStatus = kOfxStatOK;
    /// Parameter instances made from now on state this "OfxParamPropType" (by name); their
    /// values keep the described type.
    std::map<std::string, std::string, std::less<>> paramType;
    /// Renders go out as requested even where the effect's declarations rule them out (an
    /// OpenCL path without OpenCL support, a window short of the output without tiles, a
    /// scale other than 1 without multiple resolutions), to see how the plug-in copes.
    bool undeclaredRenders = false;
    /// Called with the in-arguments of each render just before the action, to change,
    /// add or remove any of them.
    std::function<void(PropertySet& inArgs)> renderArgs;
    /// Called with each image clipGetImage is about to give out (clip name, image properties),
    /// to change its record: bounds, row bytes, data, format. Whatever memory the new record
    /// names must stay valid until the render ends.
    std::function<void(const std::string& clip, PropertySet& image)> imageRecord;
};

} // namespace ofxhost
