#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rendercli {

/// Exit status of vextrel-render, one per kind of failure, so scripts can tell them apart.
enum class ExitCode : int {
    Ok = 0,
    Failure = 1, ///< anything else, such as running out of memory after all
    Usage = 2,   ///< bad option, parameter, value, frame range or missing frame field
    Input = 3,   ///< input missing, unreadable or lacking a requested frame
    Output = 4,  ///< output cannot be written (folder, format, ffmpeg)
    Plugin = 5,  ///< bundle does not load, no instance, no OpenCL device
    Render = 6,  ///< the plug-in answered a render with an error status
    Interrupted = 130,
};

/// A failure to report as one line ("vextrel-render: error: <what>") with its exit status.
class CliError : public std::runtime_error {
public:
    CliError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

private:
    ExitCode code_;
};

/// The exception being handled, as a program reports it: a CliError as it is, anything else
/// derived from std::exception as Failure. Only inside a catch block; other exceptions pass.
inline CliError currentFailure() {
    try {
        throw;
    } catch (const CliError& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return CliError(ExitCode::Failure,
                        "out of memory: the render needs more memory than this machine has free");
    } catch (const std::exception& error) {
        return CliError(ExitCode::Failure, error.what());
    }
}

/// `text` in double quotes, as messages show names and values.
inline std::string inQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

} // namespace rendercli
