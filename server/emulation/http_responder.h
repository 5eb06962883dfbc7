// One HTTP request of the emulated device as a pure step: the bytes a connection delivered in, what to do
// with the connection out (with the response bytes), and the request's effects on the device.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/emulation/device.h"

namespace brindlecor::server {

enum class HttpOutcome {
    KeepWaiting,           // a first segment too short to tell: keep it and join it with the next one
    Ignore,                // not a request: nothing is sent, the connection stays open
    Respond,               // send response() in one write, then close the connection
    CloseWithoutResponse,  // a run-time error in the page: close without sending anything
};

// What a request was answered with, as a record of requests shows it.
enum class HttpAnswer : uint8_t {
    None,          // nothing yet: a first segment too short to tell
    NotRequest,    // not a "get " request: ignored
    NotFound,      // the 404 answer
    Unauthorized,  // the 401 answer of a protected file
    FormHandler,   // a form handler's query applied and its page rendered
    Value,         // an object's value
    Page,          // a page rendered
    File,          // a file sent as it is stored
    Fault,         // a run-time error in a page's codes (or a value past the top of RAM): no answer
};

// "ignored", "not found", "unauthorized", "form", "value", "page", "file", "fault"; "" for None.
const char* httpAnswerName(HttpAnswer answer);

// The answer for a path that names nothing in the image.
constexpr std::string_view kNotFoundResponse =
    "HTTP/1.0 404 Not Found\r\n\r\n<h1>File not Found</h1><br>"
    "<b><a href=\"http://localhost/\">Brindlecor</a> PC Demo Server V1.1 (BrindlecorPC)</b><br>";

class HttpResponder {
  public:
    // pageHeaders: put a status line, Content-Type and Content-Length in front of pages, form handlers and
    // object values, which the device sends bare.
    explicit HttpResponder(bool pageHeaders = false) : pageHeaders_(pageHeaders) {}

    void setPageHeaders(bool on) { pageHeaders_ = on; }
    // A script (a whole <script> element) put into every HTML page and form handler that goes out with a
    // header: before its last </body>, or at its end without one. A page that writes its own header takes
    // it when that says 200 and gives HTML as its type (or none, and the page is HTML by its extension);
    // a length it gives is set anew, and a gzip body (a page stored by `make --http-files`) goes out
    // inflated. Pages sent bare never get it. "" for none.
    void setPageScript(std::string script) { pageScript_ = std::move(script); }
    // Inflates one gzip member, none when it is damaged or too big; without one a gzipped page goes out
    // as it is stored, without the script.
    using Inflater = std::function<std::optional<std::string>(std::string_view gzip)>;
    void setInflater(Inflater inflater) { inflater_ = std::move(inflater); }

    // Files in a password-marked folder, pages and form handlers alike, answered only to a request with the
    // image's access or master credential (HTTP Basic): any other gets 401 and changes nothing. Off by
    // default, when every file is served to anyone.
    void setRequirePasswords(bool on) { requirePasswords_ = on; }

    // Handles the bytes one data arrival delivered (with any kept short segment in front), writing the
    // response into `out` (cleared first): what to send after HttpOutcome::Respond. The caller's buffer
    // keeps its capacity from one request to the next, so that a request allocates nothing once it has grown.
    HttpOutcome handle(Device& device, std::string_view data, std::string& out);
    // The same into a buffer of the responder's own, read by response() until the next handle().
    HttpOutcome handle(Device& device, std::string_view data);
    const std::string& response() const { return response_; }
    // What the last handle() answered.
    HttpAnswer lastAnswer() const { return lastAnswer_; }

  private:
    bool authorized(const Device& device, std::string_view data) const;
    // The response for a request whose path names this entry.
    HttpOutcome writeEntryResponse(Device& device, const LookupRecord& entry, std::string_view request,
                                   std::string_view extension, std::string& out);
    // A status line, Content-Type and Content-Length in front of the response when page headers are on;
    // unlessPresent: not in front of a page that wrote its own status line.
    void addPageHeader(std::string_view type, bool unlessPresent, std::string& out);
    // Into a page whose own header is at the start of the response (type: the page's by its extension).
    void insertScriptBehindOwnHeader(std::string_view type, std::string& out) const;
    // Before the last </body> of text, or at its end.
    void insertScriptInBody(std::string& text) const;

    bool pageHeaders_;
    std::string pageScript_;
    Inflater inflater_;
    bool requirePasswords_ = false;
    HttpAnswer lastAnswer_ = HttpAnswer::None;
    std::string request_;  // the lower-cased request
    std::string header_;
    std::string response_;  // for handle() without a buffer of the caller's
};

// The Content-Type of a page for a requested path's extension (lower case, without the dot; empty for none):
// the type the extension has, text/html for one that has none.
std::string_view contentTypeFor(std::string_view extension);

// Whether the bytes begin a TLS handshake: a browser asked for https://.
bool isTlsHandshake(std::string_view request);

// Why a request the device ignores (it answers "get " only) got nothing, for a person: "POST /led.kvi
// ignored: the device answers GET only; make the form method=\"get\"", with bytes that are not printable
// ASCII as \xHH; "" for bytes that do not begin a request (the body of one, say).
std::string ignoredRequestReason(std::string_view request);
// The same request's method and path without its query, by which an explanation is given once; "" when
// ignoredRequestReason has none.
std::string ignoredRequestKey(std::string_view request);

}  // namespace brindlecor::server
