#include "PreviewSession.h"

#include "CliError.h"
#include "ClipActions.h"
#include "ImageFiles.h"
#include "ParamText.h"

#include <chrono>

namespace rendercli {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// True when `setting` gives `param` its described default, so the look need not name it.
bool isDefault(const ofxhost::Param& param, const ParamSetting& setting) {
    const ofxhost::PropertySet& props = param.properties();
    if (!props.has(kOfxParamPropDefault)) {
        return false;
    }
    if (setting.isText) {
        return setting.text == props.getString(kOfxParamPropDefault);
    }
    return setting.values == numbers(props, kOfxParamPropDefault);
}

void checkFrame(int frame, const FrameRange& range) {
    if (frame < range.first || frame > range.last) {
        throw CliError(ExitCode::Usage,
                       "frame " + std::to_string(frame) + " is outside the frames " +
                           std::to_string(range.first) + "-" + std::to_string(range.last));
    }
}

} // namespace

PreviewSession::PreviewSession(ofxhost::Host& host, PreviewSetup setup)
    : host_(host), setup_(std::move(setup)) {
    plugin_.emplace(loadPlugin(host_, setup_.bundle));
    context_ = describeForClip(*plugin_);
    const OfxPlugin& record = plugin_->record();
    description_ = {record.pluginIdentifier, pluginVersion(record),
                    plugin_->descriptor(context_).properties().getString(kOfxPropLabel)};
    instance_.emplace(createClipInstance(*plugin_, context_));
    inputClip_ = inputClipOf(*instance_);
}

PreviewSession::~PreviewSession() {
    try {
        endSequence();
    } catch (const CliError&) {
        // Ending anyway: the plug-in is unloaded next.
    }
}

std::string PreviewSession::choosePath(bool given) {
    const std::lock_guard<std::mutex> lock(pluginMutex_);
    std::string notice;
    setup_.path = chooseClipPath(host_, loaded().descriptor(context_), setup_.path, given, notice);
    return notice;
}

const ofxhost::Plugin& PreviewSession::loaded() const {
    if (!plugin_) {
        throw CliError(ExitCode::Plugin, "the plug-in could not be loaded again");
    }
    return *plugin_;
}

const OfxPlugin& PreviewSession::record() const {
    const std::lock_guard<std::mutex> lock(pluginMutex_);
    return loaded().record();
}

Preset PreviewSession::look() const {
    const std::lock_guard<std::mutex> lock(lookMutex_);
    Preset look = look_;
    look.effect = description_.identifier;
    look.version = description_.version;
    return look;
}

void PreviewSession::setLook(const Preset& look) {
    setLook(mergeAssignments(look, {}));
}

void PreviewSession::setLook(const Assignments& assignments) {
    Preset kept;
    std::vector<ParamSetting> settings = withDescriptor([&](const ofxhost::Effect& described) {
        std::vector<ParamSetting> parsed =
            parseSettings(assignments.settings, assignments.keys, described.params());
        std::vector<ParamSetting> used;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            // parseSettings() keeps the order: the values, then the keys.
            const bool key = i >= assignments.settings.size();
            const std::string& assignment =
                key ? assignments.keys[i - assignments.settings.size()] : assignments.settings[i];
            const std::string text = assignment.substr(assignment.find('=') + 1);
            ParamSetting& setting = parsed[i];
            if (key) {
                kept.keys[setting.name][*setting.frame] = text;
            } else if (!isDefault(*described.params().find(setting.name), setting)) {
                kept.values[setting.name] = text;
            } else {
                continue;
            }
            used.push_back(std::move(setting));
        }
        return used;
    });
    checkKeyFrames(settings, setup_.available, setup_.range);
    const std::lock_guard<std::mutex> lock(lookMutex_);
    look_ = std::move(kept);
    settings_ = std::move(settings);
    ++lookGeneration_;
}

void PreviewSession::endSequence() {
    if (sequenceBegun_) {
        sequenceBegun_ = false;
        sendSequenceAction(host_, *instance_, kOfxImageEffectActionEndSequenceRender, setup_.range,
                           setup_.path);
    }
}

void PreviewSession::restart(const std::vector<ParamSetting>& settings) {
    endSequence();
    if (instanceUsed_) {
        // What the plug-in keeps from frame to frame lives as long as its binary: a new
        // history starts from a new load, as a new vextrel-render process does.
        instance_.reset();
        const std::lock_guard<std::mutex> lock(pluginMutex_);
        plugin_.reset();
        plugin_.emplace(loadPlugin(host_, setup_.bundle));
        describeForClip(*plugin_);
        instance_.emplace(createClipInstance(*plugin_, context_));
        inputClip_ = inputClipOf(*instance_);
    }
    instanceUsed_ = true;
    for (const ParamSetting& setting : settings) {
        applyParamSetting(*instance_, setting);
    }
    sendSequenceAction(host_, *instance_, kOfxImageEffectActionBeginSequenceRender, setup_.range,
                       setup_.path);
    sequenceBegun_ = true;
    next_ = setup_.range.first;
}

const PreviewSession::Decoded& PreviewSession::input(int frame) {
    if (const auto found = decoded_.find(frame); found != decoded_.end()) {
        return found->second;
    }
    uncached_.info = setup_.source->read(frame, uncached_.pixels);
    const std::uint64_t bytes = uncached_.pixels.pixels.size() * sizeof(float);
    // Room stays for the frame being read and the output beside the ones kept.
    if (decodedBytes_ + 3 * bytes <= setup_.memoryLimit) {
        decodedBytes_ += bytes;
        return decoded_.emplace(frame, std::move(uncached_)).first->second;
    }
    return uncached_;
}

PreviewFrame PreviewSession::render(int frame) {
    const std::lock_guard<std::mutex> lock(renderMutex_);
    return renderLocked(frame);
}

std::optional<PreviewFrame> PreviewSession::renderIfNewest(int frame,
                                                           const std::function<bool()>& newest) {
    const std::lock_guard<std::mutex> lock(renderMutex_);
    if (!newest()) {
        return std::nullopt;
    }
    return renderLocked(frame);
}

PreviewFrame PreviewSession::renderLocked(int frame) {
    checkFrame(frame, setup_.range);
    std::vector<ParamSetting> settings;
    std::uint64_t generation = 0;
    {
        const std::lock_guard<std::mutex> lookLock(lookMutex_);
        settings = settings_;
        generation = lookGeneration_;
    }
    const bool sameLook = historyGeneration_ == generation;
    if (sameLook && last_ && last_->frame == frame) {
        PreviewFrame again = *last_;
        again.renderSeconds = again.encodeSeconds = 0.0;
        again.framesRendered = 0;
        return again;
    }
    last_.reset();
    PreviewFrame result;
    result.frame = frame;
    try {
        if (!sameLook || frame < next_) {
            historyGeneration_.reset();
            restart(settings);
            historyGeneration_ = generation;
        }
        FrameInfo info;
        for (; next_ <= frame; ++next_) {
            const Decoded& in = input(next_);
            info = in.info;
            shapeFrame(output_, in.pixels.bounds);
            const Clock::time_point start = Clock::now();
            renderClipFrame(host_, *instance_, inputClip_, setup_.path, next_, in.pixels, output_);
            result.renderSeconds += secondsSince(start);
            ++result.framesRendered;
        }
        const Clock::time_point start = Clock::now();
        result.png = encodePng(output_, info, setup_.pngLevel);
        result.encodeSeconds = secondsSince(start);
    } catch (...) {
        // The history now lacks a frame: the next request renders it again from the start.
        historyGeneration_.reset();
        throw;
    }
    last_ = result;
    return result;
}

std::vector<unsigned char> PreviewSession::source(int frame) {
    const std::lock_guard<std::mutex> lock(renderMutex_);
    checkFrame(frame, setup_.range);
    const Decoded& in = input(frame);
    return encodePng(in.pixels, in.info, setup_.pngLevel);
}

} // namespace rendercli
