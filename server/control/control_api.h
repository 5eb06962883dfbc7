// The control interface's requests and answers, apart from the sockets that carry them: who may ask (the
// Host and Origin a request names, its token and the type of its body), which request does what to the
// device bench, the JSON of objects, RAM and events, and every refusal. Standard C++ with nlohmann-json;
// server/control/control_http.h reads requests from bytes and server/control/control_server.h puts it on a
// port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/bench/device_bench.h"

namespace brindlecor::server {

// The largest request body taken; a larger one is refused with 413 before any byte of it is read.
constexpr size_t kMaxControlBody = 64 * 1024;
// The path of the event stream, and of the one a page's live-reload script listens on: open to any page
// without the token, as it carries nothing but "reload" or "stylesheet changed".
constexpr std::string_view kEventsPath = "/api/events";
constexpr std::string_view kLiveReloadPath = "/live-reload";
// The stream of the live-reload script, as a kind of its own beside BenchEventKinds.
constexpr unsigned kLiveReloadStream = 1u << 8;

struct ControlRequest {
    std::string method;  // "GET", "PUT", ...
    std::string path;    // decoded, without the query
    std::vector<std::pair<std::string, std::string>> query;
    std::string authorization;  // the Authorization header's value, "" without one
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::string contentType;  // "" without one
    std::string body;
    size_t declaredLength = 0;  // the Content-Length header's value, 0 without one
    bool chunked = false;       // a Transfer-Encoding was given: a body of unknown length
    bool http10 = false;
    bool keepAlive = true;  // the connection may stay open after the answer (HTTP/1.1 without "close")
    bool expectContinue = false;
};

struct ControlAnswer {
    int status = 200;
    std::string body;                                          // a JSON document, or "" for an event stream
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type and Content-Length
    // An event stream: the events of these kinds (BenchEventKinds, or kLiveReloadStream) follow.
    bool stream = false;
    unsigned kinds = 0;
};

class ControlApi {
  public:
    // token: what a request must carry as "Authorization: Bearer TOKEN"; "" asks for none.
    ControlApi(DeviceBench& bench, std::string token);

    // The address and port the interface listens on, which a request's Host must name (or a loopback name
    // with the port).
    void listenOn(std::string address, uint16_t port);

    // What can be judged from the head alone, as soon as it is in: the refusal when the request may not
    // go on (a foreign Host or Origin, no token or the wrong one, a body too large, of unknown length or
    // not JSON), before any byte of its body is read.
    std::optional<ControlAnswer> judge(const ControlRequest& head) const;
    // The whole request, judged again.
    ControlAnswer handle(const ControlRequest& request);

  private:
    ControlAnswer objects() const;
    ControlAnswer object(std::string_view key) const;
    ControlAnswer write(std::string_view key, const ControlRequest& request);
    ControlAnswer ram(const ControlRequest& request) const;
    ControlAnswer events(const ControlRequest& request) const;
    bool authorized(const ControlRequest& request) const;

    DeviceBench& bench_;
    std::string token_;
    std::string address_;
    uint16_t port_ = 0;
};

// A refusal as the interface words every one: a JSON object with an "error" for people (text, in
// Windows-1252) and a "reason" for scripts.
ControlAnswer controlRefusal(int status, std::string_view reason, const std::string& text);

// Whether a Host header (or an Origin's host and port, port 80 when it gives none) names the interface
// listening on address and port: that address, any address when it listens on every one ("0.0.0.0",
// "::"), or a loopback name ("localhost", "*.localhost", 127.0.0.0/8, "[::1]"), always with the port. A
// name that a DNS server answers for, and could answer for with this computer's address (DNS rebinding),
// is never one.
bool namesTheInterface(std::string_view host, std::string_view address, uint16_t port);

// An event as one JSON object with its "type": "object" (name, address, old, new, source), "visit"
// (visitor, count), "image" (change, path), "serial" (direction, hex, text) or "request" (number,
// visitor, path, answer, status, bytes).
std::string eventJson(const BenchEvent& event);
// One Server-Sent Events message holding eventJson.
std::string eventStreamFrame(const BenchEvent& event);
// What the live-reload stream says of an event, as one Server-Sent Events message whose data is the plain
// text "reload" (the image was reloaded or downloaded) or "stylesheet changed" (only style sheets changed);
// "" for an event it does not tell of.
std::string liveReloadFrame(const BenchEvent& event);
// The script that `serve --live-reload` puts into pages: it listens on the live-reload stream of the control
// interface at port, on the address it listens on (the page's own host when that is every interface), and
// reloads the page on "reload"; on "stylesheet changed" it swaps the page's style sheets from its own host
// for fresh copies in place, without a reload.
std::string liveReloadScript(const std::string& controlBind, uint16_t port);

// The kinds a "kinds" query asks for ("objects,visits,images,serial,requests"; "" for all of them); 0 when
// a word is none of these.
unsigned eventKinds(std::string_view words);

}  // namespace brindlecor::server
