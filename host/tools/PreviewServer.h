#pragma once

#include "PreviewSession.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace rendercli {

/// How the server is reached and what its command lines say.
struct PreviewServerSetup {
    std::string listen = "127.0.0.1";
    int port = 0;                           ///< 0: a free one
    std::string token;                      ///< empty: a random one
    std::vector<std::string> commandBefore; ///< "vextrel-render" and its render options
    std::vector<std::string> commandAfter;  ///< INPUT and an OUTPUT
    std::size_t maxBody = 256 * 1024;       ///< bytes a request body may have
};

/// The page and its API over HTTP. Every request must name the listening address in its Host
/// header and carry the token (in the page's address once, which sets a cookie, then the
/// cookie); else 403. Responses forbid framing and caching. Frame requests that wait behind a
/// render are answered 409 when a newer one arrived meanwhile: the newest look renders next.
class PreviewServer {
public:
    /// Binds the address; throws CliError when it cannot.
    PreviewServer(PreviewSession& session, PreviewServerSetup setup);
    ~PreviewServer();
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    int port() const noexcept { return port_; }
    const std::string& token() const noexcept { return setup_.token; }
    /// "HOST:PORT" as the Host header must give it.
    std::string authority() const;
    /// The address to open, with the token.
    std::string pageAddress() const;

    /// Serves until stop(), on a pool of threads.
    void run();
    /// Makes run() return; safe from any thread.
    void stop();

private:
    void route();

    PreviewSession& session_;
    PreviewServerSetup setup_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::atomic<std::uint64_t> frameRequests_{0};
};

/// 32 hexadecimal digits from the system's random source.
std::string randomToken();

} // namespace rendercli
