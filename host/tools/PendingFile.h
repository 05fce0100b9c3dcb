#pragma once

#include "StopSignals.h"

#include <filesystem>

namespace rendercli {

/// An output written under a hidden temporary name in its final folder and renamed into
/// place only when complete, so no reader ever sees a partial file under the final name.
/// The temporary keeps the final extension (writers pick their format by it) and fits the
/// folder's limit on name length: the final name's stem is cut short where it would not.
/// A second Ctrl-C (or other stop signal) removes it too.
class PendingFile {
public:
    explicit PendingFile(std::filesystem::path finalPath);
    /// Removes the temporary unless commit() succeeded.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& temporary() const noexcept { return temporary_; }
    const std::filesystem::path& finalPath() const noexcept { return final_; }
    /// Renames the temporary to the final name; throws CliError(Output) on failure.
    void commit();

private:
    std::filesystem::path final_;
    std::filesystem::path temporary_;
    bool committed_ = false;
    RemovedOnSecondSignal emergency_;
};

} // namespace rendercli
