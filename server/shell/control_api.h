// The control interface's requests and answers, apart from the HTTP library that carries them: which
// request does what to the device bench, the JSON of objects, RAM and events, the token check and every
// refusal. Standard C++ with nlohmann-json; server/shell/control_server.h puts it on a port.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/shell/device_bench.h"

namespace brindlecor::server {

// The largest request body taken; a larger one is refused with 413 before it is read as JSON.
constexpr size_t kMaxControlBody = 64 * 1024;
// The path of the event stream, and of the one a page's live-reload script listens on: image events only,
// open to any page without the token, as it tells nothing but that the image was read again.
constexpr std::string_view kEventsPath = "/api/events";
constexpr std::string_view kLiveReloadPath = "/live-reload";

struct ControlRequest {
    std::string method;  // "GET", "PUT", ...
    std::string path;    // decoded, without the query
    std::vector<std::pair<std::string, std::string>> query;
    std::string authorization;  // the Authorization header's value, "" without one
    std::string body;
    size_t declaredLength = 0;  // the Content-Length header's value, 0 without one
};

struct ControlAnswer {
    int status = 200;
    std::string body;                                          // a JSON document, or "" for an event stream
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
    // An event stream: the events of these kinds (BenchEventKinds) follow, each as eventStreamFrame, or
    // for the live-reload stream as liveReloadFrame.
    bool stream = false;
    unsigned kinds = 0;
    bool liveReload = false;
};

class ControlApi {
  public:
    // token: what a request must carry as "Authorization: Bearer TOKEN"; "" asks for none.
    ControlApi(DeviceBench& bench, std::string token);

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
};

// An object as the interface shows it: name (its key), hash, type, type_code, address, size, value (a
// number, a text, or null for none), output_only and secured.
std::string objectJson(const BenchObject& object);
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
