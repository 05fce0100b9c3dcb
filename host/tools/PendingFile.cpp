/*
 * Gives the caller a temporary path to write to, then either renames that file on commit() or
 * deletes it on destruction.
 */
#include "PendingFile.h"

#include "CliError.h"

#include <atomic>
#include <string>
#include <system_error>

#include <unistd.h>

namespace rendercli {

namespace {
std::atomic<unsigned> gSerial{0};
} // namespace

PendingFile::PendingFile(std::filesystem::path finalPath) : final_(std::move(finalPath)) {
    // Process id and a serial keep concurrent writers (processes and threads) apart.
    std::string name = ".";
    // For "out.exr", process 1234 and serial 0, this builds ".out.part1234-0.exr".
    name += final_.stem().string();
    name += ".part" + std::to_string(::getpid()) + "-" + std::to_string(gSerial++);
    name += final_.extension().string();
    temporary_ = final_.parent_path() / name;
}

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
    // Reached only after a successful rename, so a failed commit() still leaves the temporary to
    // the destructor.
    committed_ = true;
}

} // namespace rendercli
