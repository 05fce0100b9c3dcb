#pragma once

#include <filesystem>

namespace rendercli {

/// The bundle built beside the running program (<build>/bin/PROGRAM and
/// <build>/Vextrel.ofx.bundle), else the installed one in the standard OpenFX folder.
std::filesystem::path defaultBundle();

} // namespace rendercli
