#include "DefaultBundle.h"

#include <system_error>

namespace rendercli {

std::filesystem::path defaultBundle() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path beside = self.parent_path().parent_path() / "Vextrel.ofx.bundle";
    const std::filesystem::path installed = "/usr/OFX/Plugins/Vextrel.ofx.bundle";
    return !error && !std::filesystem::exists(beside, error) &&
                   std::filesystem::exists(installed, error)
               ? installed
               : beside;
}

} // namespace rendercli
