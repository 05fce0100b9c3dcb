#pragma once

#include "FramePattern.h"
#include "Frames.h"
#include "ParamValues.h"
#include "Presets.h"
#include "ofxhost/Host.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rendercli {

/// One rendered frame of a preview.
struct PreviewFrame {
    int frame = 0;
    std::vector<unsigned char> png;
    double renderSeconds = 0.0; ///< the plug-in's render calls for this request
    double encodeSeconds = 0.0; ///< the PNG encode
    int framesRendered = 0;     ///< frames this request rendered (history included)
};

/// What a preview renders with: the bundle, the frames and the render options of the command
/// line.
struct PreviewSetup {
    FrameSource* source = nullptr; ///< the input; must be set before a frame is rendered
    std::filesystem::path bundle;
    ofxhost::RenderPath path = ofxhost::RenderPath::OpenCl;
    FrameRange range;     ///< the frames the slider covers
    FrameRange available; ///< the frames the input has
    std::uint64_t memoryLimit = 0;
    int pngLevel = 1; ///< zlib level of the frames sent: fast, lossless all the same
};

/// An effect rendering the frames of one input as vextrel-render renders them, one frame at a
/// time on request. A frame is the effect's output after the frames of the range before it
/// were rendered in order with the same look, from a freshly loaded plug-in (state carried
/// from frame to frame, such as tracking, starts as in a new process): moving on by one frame
/// renders one frame; a change of look or a step back renders again from the first frame.
/// Decoded input frames stay in memory while they fit in the memory limit. One render at a
/// time: render() and source() hold a lock; look changes may come from any thread at once.
class PreviewSession {
public:
    /// Loads the bundle into `host` and describes it. Throws CliError as vextrel-render does.
    PreviewSession(ofxhost::Host& host, PreviewSetup setup);
    ~PreviewSession();
    PreviewSession(const PreviewSession&) = delete;
    PreviewSession& operator=(const PreviewSession&) = delete;

    const PreviewSetup& setup() const noexcept { return setup_; }
    const std::string& context() const noexcept { return context_; }
    /// The plug-in's identifier, version and label, and its parameters as described.
    struct Description {
        std::string identifier;
        std::string version;
        std::string label;
    };
    const Description& description() const noexcept { return description_; }
    /// The plug-in's record, for as long as it stays loaded.
    const OfxPlugin& record() const;
    /// Calls `use` with the effect's description (the descriptor in the render context).
    template <class Use> auto withDescriptor(Use&& use) const {
        const std::lock_guard<std::mutex> lock(pluginMutex_);
        return use(loaded().descriptor(context_));
    }

    /// The look: values that differ from their defaults, and keys, as --set and --key text.
    Preset look() const;
    /// Replaces the look (its effect and version are not looked at). Every entry is checked
    /// as --set and --key check theirs, keys also against the clip's frames; on the first bad
    /// one CliError(Usage) is thrown and nothing changes. Values equal to the default are
    /// dropped.
    void setLook(const Preset& look);
    /// Chooses the render path from what the effect declares, as vextrel-render does
    /// (chooseClipPath(), `given`: --path was on the command line), before anything renders;
    /// returns the notice to show, or empty. Throws CliError(Plugin) as chooseClipPath() does.
    std::string choosePath(bool given);
    /// setLook() of --set and --key assignments.
    void setLook(const Assignments& assignments);

    /// `frame` of the range as vextrel-render renders it with the current look, encoded as
    /// its PNG output is. Throws CliError(Usage) for a frame outside the range, RenderFailure
    /// when the plug-in fails a frame (the history is then rendered again next time), or
    /// what the source throws.
    PreviewFrame render(int frame);
    /// render() once the render lock is taken, if `newest()` then says so; else nothing.
    std::optional<PreviewFrame> renderIfNewest(int frame, const std::function<bool()>& newest);
    /// The input frame, encoded as render() encodes output.
    std::vector<unsigned char> source(int frame);

private:
    /// The plug-in; throws CliError(Plugin) when its reload failed (a restart tries again).
    /// Under pluginMutex_.
    const ofxhost::Plugin& loaded() const;

    struct Decoded {
        ofxhost::ImageBuffer pixels;
        FrameInfo info;
    };
    /// The decoded input frame: from memory, else read (and kept when it fits).
    const Decoded& input(int frame);
    /// A fresh plug-in and instance with `settings`, its sequence begun.
    void restart(const std::vector<ParamSetting>& settings);
    void endSequence();
    PreviewFrame renderLocked(int frame);

    ofxhost::Host& host_;
    PreviewSetup setup_;
    std::string context_;
    Description description_;

    mutable std::mutex pluginMutex_; // guards plugin_ (reloaded by restart())
    std::optional<ofxhost::Plugin> plugin_;

    mutable std::mutex lookMutex_;
    Preset look_;
    std::vector<ParamSetting> settings_;
    std::uint64_t lookGeneration_ = 0;

    std::mutex renderMutex_;
    std::optional<ofxhost::Instance> instance_;
    std::string inputClip_;
    bool instanceUsed_ = false;                      ///< a sequence was begun on it
    bool sequenceBegun_ = false;                     ///< not yet ended
    std::optional<std::uint64_t> historyGeneration_; ///< the look the history was rendered with
    int next_ = 0;                                   ///< the frame the history renders next
    ofxhost::ImageBuffer output_;
    std::optional<PreviewFrame> last_;
    std::map<int, Decoded> decoded_;
    std::uint64_t decodedBytes_ = 0;
    Decoded uncached_;
};

} // namespace rendercli
