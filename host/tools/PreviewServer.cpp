#include "PreviewServer.h"

#include "CliError.h"
#include "ClipActions.h"
#include "PreviewApi.h"
#include "PreviewPage.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <random>

namespace rendercli {

namespace {

using nlohmann::json;

constexpr const char* kCookie = "vextrel_token";

void sendJson(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
    sendJson(response, status, json{{"error", message}});
}

/// Equal strings, in a time that does not tell how much of them matched.
bool sameToken(const std::string& given, const std::string& token) {
    unsigned char differ = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i) {
        differ |= static_cast<unsigned char>(i < given.size() ? given[i] ^ token[i] : 1);
    }
    return differ == 0;
}

std::string cookieToken(const httplib::Request& request) {
    const std::string cookies = request.get_header_value("Cookie");
    const std::string wanted = std::string(kCookie) + "=";
    for (std::size_t at = 0; at < cookies.size();) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) {
            ++at;
        }
        const std::size_t end = std::min(cookies.find(';', at), cookies.size());
        if (cookies.compare(at, wanted.size(), wanted) == 0) {
            return cookies.substr(at + wanted.size(), end - at - wanted.size());
        }
        at = end;
    }
    return "";
}

/// The "frame" query parameter; CliError(Usage) when absent or not a whole number.
int frameOf(const httplib::Request& request) {
    const std::string text = request.get_param_value("frame");
    int frame = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frame);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw CliError(ExitCode::Usage, "the frame must be a whole number, not " + inQuotes(text));
    }
    return frame;
}

/// Runs `handle`, answering what it throws: 400 for a bad request, 500 with the plug-in's
/// status for a failed render, 500 for anything else.
template <class Handle> void answer(httplib::Response& response, Handle&& handle) {
    try {
        handle();
    } catch (const RenderFailure& failure) {
        sendJson(response, 500,
                 json{{"error", failure.what()}, {"status", ofxStatusName(failure.status())}});
    } catch (const CliError& error) {
        sendError(response, error.code() == ExitCode::Usage ? 400 : 500, error.what());
    } catch (const std::exception& error) {
        sendError(response, 500, error.what());
    }
}

} // namespace

std::string randomToken() {
    std::random_device source;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char digits[9];
        const auto value = static_cast<std::uint32_t>(source());
        const auto [end, error] = std::to_chars(digits, digits + 8, value, 16);
        token.append(8 - static_cast<std::size_t>(end - digits), '0');
        token.append(digits, end);
    }
    return token;
}

PreviewServer::PreviewServer(PreviewSession& session, PreviewServerSetup setup)
    : session_(session), setup_(std::move(setup)), server_(std::make_unique<httplib::Server>()) {
    if (setup_.listen == "0.0.0.0" || setup_.listen == "::") {
        // Requests must name the listening address in Host, and a wildcard names none.
        throw CliError(ExitCode::Usage,
                       "--listen needs one address of this machine, not " + setup_.listen);
    }
    if (setup_.token.empty()) {
        setup_.token = randomToken();
    }
    server_->set_payload_max_length(setup_.maxBody);
    route();
    port_ = setup_.port == 0
                ? server_->bind_to_any_port(setup_.listen)
                : (server_->bind_to_port(setup_.listen, setup_.port) ? setup_.port : -1);
    if (port_ <= 0) {
        throw CliError(ExitCode::Usage,
                       "cannot listen on " + setup_.listen +
                           (setup_.port ? ":" + std::to_string(setup_.port) : std::string()) +
                           ": the address is not this machine's or the port is "
                           "taken");
    }
}

PreviewServer::~PreviewServer() = default;

std::string PreviewServer::authority() const {
    const bool ipv6 = setup_.listen.find(':') != std::string::npos;
    return (ipv6 ? "[" + setup_.listen + "]" : setup_.listen) + ":" + std::to_string(port_);
}

std::string PreviewServer::pageAddress() const {
    return "http://" + authority() + "/?token=" + setup_.token;
}

void PreviewServer::run() {
    server_->listen_after_bind();
}

void PreviewServer::stop() {
    server_->stop();
}

void PreviewServer::route() {
    httplib::Server& server = *server_;
    // Nothing of the page may be framed, cached or sent on to other sites; it loads only
    // from here.
    server.set_default_headers({
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "default-src 'self'; img-src 'self' blob:; "
                                    "frame-ancestors 'none'; form-action 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            // A name rebound to this address still names itself in Host: refuse it.
            if (request.get_header_value("Host") != authority()) {
                sendError(response, 403, "wrong Host: this server answers only to " + authority());
                return httplib::Server::HandlerResponse::Handled;
            }
            if (request.method == "GET" && request.path == "/" && request.has_param("token") &&
                sameToken(request.get_param_value("token"), setup_.token)) {
                // The token leaves the address bar (and history) for a cookie no script reads.
                response.set_header("Set-Cookie", std::string(kCookie) + "=" + setup_.token +
                                                      "; Path=/; HttpOnly; SameSite=Strict");
                response.set_redirect("/", 303);
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!sameToken(cookieToken(request), setup_.token)) {
                sendError(response, 403, "no valid token: open the address the program printed");
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::string origin = request.get_header_value("Origin");
            if (request.method != "GET" && !origin.empty() && origin != "http://" + authority()) {
                sendError(response, 403, "requests from other sites are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

    for (const PageFile& file : pageFiles()) {
        server.Get(file.path, [&file](const httplib::Request&, httplib::Response& response) {
            response.set_content(file.text.data(), file.text.size(), file.type);
        });
    }
    server.Get("/api/effect", [this](const httplib::Request&, httplib::Response& response) {
        answer(response, [&] { sendJson(response, 200, describeEffect(session_)); });
    });
    auto sendLook = [this](httplib::Response& response) {
        const Preset look = session_.look();
        sendJson(response, 200,
                 json{{"look", json::parse(presetJson(look))},
                      {"command", renderCommand(setup_.commandBefore, look, setup_.commandAfter)}});
    };
    server.Get("/api/look", [sendLook](const httplib::Request&, httplib::Response& response) {
        answer(response, [&] { sendLook(response); });
    });
    server.Post("/api/look",
                [this, sendLook](const httplib::Request& request, httplib::Response& response) {
                    answer(response, [&] {
                        const Preset look = parsePreset(request.body);
                        checkPresetEffect(look, session_.description().identifier,
                                          session_.description().version);
                        session_.setLook(look);
                        sendLook(response);
                    });
                });
    server.Get("/api/preset", [this](const httplib::Request&, httplib::Response& response) {
        answer(response, [&] {
            response.set_header("Content-Disposition", "attachment; filename=\"look.json\"");
            response.set_content(presetJson(session_.look()), "application/json");
        });
    });
    server.Get("/api/frame", [this](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const int frame = frameOf(request);
            const std::uint64_t ticket = ++frameRequests_;
            const std::optional<PreviewFrame> shown =
                session_.renderIfNewest(frame, [&] { return ticket == frameRequests_; });
            if (!shown) {
                sendError(response, 409, "a newer request came in while this one waited");
                return;
            }
            response.set_header("X-Render-Seconds", std::to_string(shown->renderSeconds));
            response.set_header("X-Encode-Seconds", std::to_string(shown->encodeSeconds));
            response.set_header("X-Frames-Rendered", std::to_string(shown->framesRendered));
            response.set_content(reinterpret_cast<const char*>(shown->png.data()),
                                 shown->png.size(), "image/png");
        });
    });
    server.Get("/api/source", [this](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const std::vector<unsigned char> png = session_.source(frameOf(request));
            response.set_content(reinterpret_cast<const char*>(png.data()), png.size(),
                                 "image/png");
        });
    });
}

} // namespace rendercli
