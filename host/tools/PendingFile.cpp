#include "PendingFile.h"

#include "CliError.h"

#include <atomic>
#include <climits>
#include <string>
#include <system_error>

#include <unistd.h>

namespace rendercli {

namespace {

std::atomic<unsigned> gSerial{0};

/// The longest file name `folder` takes, in bytes.
std::size_t nameLimit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

/// The hidden temporary name for `final`: ".STEM.partPID-N.EXT", the stem cut to fit.
std::filesystem::path temporaryFor(const std::filesystem::path& final) {
    // Process id and a serial keep concurrent writers (processes and threads) apart.
    const std::string tag = ".part" + std::to_string(::getpid()) + "-" + std::to_string(gSerial++);
    const std::string extension = final.extension().string();
    std::string stem = final.stem().string();
    const std::size_t fixed = 1 + tag.size() + extension.size();
    const std::size_t limit = nameLimit(final.parent_path());
    if (fixed + stem.size() > limit) {
        stem.resize(limit > fixed ? limit - fixed : 0);
        // Never half a UTF-8 character: a cut one loses its lead byte and what follows.
        std::size_t lead = stem.size();
        while (lead > 0 && (static_cast<unsigned char>(stem[lead - 1]) & 0xC0u) == 0x80u) {
            --lead;
        }
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(stem[lead - 1]);
            const std::size_t length = first >= 0xF0u   ? 4
                                       : first >= 0xE0u ? 3
                                       : first >= 0xC0u ? 2
                                                        : 1;
            if (stem.size() - (lead - 1) < length) {
                stem.resize(lead - 1);
            }
        }
    }
    return final.parent_path() / ("." + stem + tag + extension);
}

} // namespace

PendingFile::PendingFile(std::filesystem::path finalPath)
    : final_(std::move(finalPath)), temporary_(temporaryFor(final_)), emergency_(temporary_) {}

PendingFile::~PendingFile() {
    if (!committed_) {
        // The error_code overload cannot throw from the destructor, and a temporary that was never
        // created is no error.
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void PendingFile::commit() {
    std::error_code error;
    std::filesystem::rename(temporary_, final_, error);
    if (error) {
        throw CliError(ExitCode::Output, "cannot move the finished " + final_.string() +
                                             " into place: " + error.message());
    }
    committed_ = true;
    emergency_.release();
}

} // namespace rendercli
