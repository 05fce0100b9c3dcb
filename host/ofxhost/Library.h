#pragma once

#include "ofxapi/OfxApi.h"

#include <filesystem>

namespace ofxhost {

/// An OpenFX binary loaded into the process (dlopen / LoadLibrary) with its two exports.
/// Unloaded on destruction.
class Library {
public:
    /// Opens a bundle folder ("X.ofx.bundle", whose binary is Contents/<arch>/X.ofx with arch
    /// "Linux-x86-64" or "Win64") or the binary itself. Throws HostError naming the path and
    /// the reason when there is nothing to load, it does not load, or an export is missing.
    explicit Library(const std::filesystem::path& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    /// The binary that `path` names: itself, or the one inside a bundle folder.
    static std::filesystem::path binaryOf(const std::filesystem::path& path);

    const std::filesystem::path& binaryPath() const noexcept { return binary_; }
    /// OfxGetNumberOfPlugins().
    int numberOfPlugins() const;
    /// OfxGetPlugin(nth), passed through unchecked.
    OfxPlugin* plugin(int nth) const;

private:
    std::filesystem::path binary_;
    void* handle_ = nullptr;
    OfxGetNumberOfPluginsFn* numberOfPlugins_ = nullptr;
    OfxGetPluginFn* getPlugin_ = nullptr;
};

} // namespace ofxhost
