#include "ofxhost/Library.h"

#include "ofxhost/BinaryCheck.h"
#include "ofxhost/Errors.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ofxhost {

namespace {

#ifdef _WIN32
constexpr const char* kBundleArch = "Win64";

void* openBinary(const std::filesystem::path& path, std::string& error) {
    HMODULE module = LoadLibraryW(path.wstring().c_str());
    if (!module) {
        error = std::system_category().message(static_cast<int>(GetLastError()));
    }
    return reinterpret_cast<void*>(module);
}

void* symbol(void* handle, const char* name) {
    // FARPROC is the generic function pointer type of GetProcAddress; the caller casts it back.
    return reinterpret_cast<void*>(
        reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(handle), name)));
}

void closeBinary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
constexpr const char* kBundleArch = "Linux-x86-64";

void* openBinary(const std::filesystem::path& path, std::string& error) {
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps one plug-in's exports from satisfying another's references.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        // dlerror() may return null, which a std::string cannot be assigned from.
        error = message ? message : "dlopen failed";
    }
    return handle;
}

void* symbol(void* handle, const char* name) {
    return dlsym(handle, name);
}

void closeBinary(void* handle) {
    dlclose(handle);
}
#endif

constexpr std::string_view kBundleSuffix = ".bundle";

} // namespace

std::filesystem::path Library::binaryOf(const std::filesystem::path& path) {
    std::error_code error;
    // A path that does not exist also takes this way out and is reported by the constructor.
    if (!std::filesystem::is_directory(path, error)) {
        return path;
    }
    // "X.ofx.bundle" holds Contents/<arch>/X.ofx.
    std::string folder = path.filename().string();
    // A trailing slash leaves the file name empty; the parent path of "X.ofx.bundle/" still ends
    // in the folder's name.
    if (folder.empty()) {
        folder = path.parent_path().filename().string();
    }
    // The size test also refuses a folder called just ".bundle", which would leave no binary name.
    if (folder.size() <= kBundleSuffix.size() || !folder.ends_with(kBundleSuffix)) {
        throw HostError("\"" + path.string() + "\" is a folder but not an OpenFX bundle " +
                        "(X.ofx.bundle)");
    }
    // "Blur.ofx.bundle" has 15 characters; without the 7 of the suffix, "Blur.ofx" remains.
    folder.resize(folder.size() - kBundleSuffix.size());
    return path / "Contents" / kBundleArch / folder;
}

Library::Library(const std::filesystem::path& path) : binary_(binaryOf(path)) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(binary_, error)) {
        throw HostError("cannot load OpenFX plug-in: no file \"" + binary_.string() + "\"" +
                        (binary_ == path ? "" : " in the bundle \"" + path.string() + "\""));
    }
    std::string reason = binaryDamage(nativeBinaryFormat(), binary_);
    if (!reason.empty()) {
        throw HostError("cannot load OpenFX plug-in \"" + binary_.string() + "\": " + reason);
    }
    handle_ = openBinary(binary_, reason);
    if (!handle_) {
        throw HostError("cannot load OpenFX plug-in \"" + binary_.string() + "\": " + reason);
    }
    numberOfPlugins_ =
        reinterpret_cast<OfxGetNumberOfPluginsFn*>(symbol(handle_, "OfxGetNumberOfPlugins"));
    getPlugin_ = reinterpret_cast<OfxGetPluginFn*>(symbol(handle_, "OfxGetPlugin"));
    if (!numberOfPlugins_ || !getPlugin_) {
        closeBinary(handle_);
        throw HostError("\"" + binary_.string() + "\" is not an OpenFX plug-in: it does not " +
                        "export " + (numberOfPlugins_ ? "OfxGetPlugin" : "OfxGetNumberOfPlugins"));
    }
}

Library::~Library() {
    closeBinary(handle_);
}

int Library::numberOfPlugins() const {
    return numberOfPlugins_();
}

OfxPlugin* Library::plugin(int nth) const {
    return getPlugin_(nth);
}

} // namespace ofxhost
