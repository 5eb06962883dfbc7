// The control interface's HTTP/1.1 as bytes: the head of a request read from what has arrived (request line
// and header fields, capped in size), and answers and event streams written out. Standard C++ over bytes,
// so that every prefix, bad byte and limit is tested without a socket; ControlConnections feeds it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/control/control_api.h"

namespace brindlecor::server {

// The most bytes a request's head (its request line, its header fields and the blank line) may hold.
constexpr size_t kMaxControlHead = 8 * 1024;

struct HeadRead {
    enum class Status {
        Incomplete,  // no blank line yet, and fewer than kMaxControlHead bytes
        Complete,    // `request` holds the head (no body), `length` its bytes
        TooLarge,    // no blank line within kMaxControlHead bytes
        Malformed,   // `problem` says what is wrong
    };
    Status status = Status::Incomplete;
    size_t length = 0;
    ControlRequest request;
    std::string problem;
};

// Where the head that the bytes begin with ends, just past its blank line; std::string_view::npos while it
// has not. Lines end with LF, with or without CR; empty lines before the request line are skipped. Fed the
// bytes of a head as they arrive, each time the same text as before with more at its end, it looks at each
// byte once, however small the parts.
class HeadScanner {
  public:
    size_t scan(std::string_view bytes);

  private:
    size_t lineStart_ = 0;  // of the line not yet ended
    size_t searched_ = 0;   // bytes looked at for its end
    bool requestLine_ = false;
};

inline size_t headEnd(std::string_view bytes) {
    return HeadScanner().scan(bytes);
}

// The head the bytes begin with: "METHOD /path?query HTTP/1.x" and its header fields, of which Host,
// Origin, Authorization, Content-Type, Content-Length, Transfer-Encoding, Connection and Expect are kept.
// The path and the query's names and values are percent-decoded.
HeadRead readRequestHead(std::string_view bytes);

// The reason phrase of a status ("Not Found").
std::string_view statusText(int status);

// The answer as it goes out: status line, Content-Type application/json, its length, the answer's own
// headers, "Connection: close" unless keepOpen, and the body.
std::string answerBytes(const ControlAnswer& answer, bool keepOpen);

// The head of an event stream with the answer's own headers, and the comment that opens it (": open").
std::string streamHeadBytes(const ControlAnswer& answer);

// The interim answer to "Expect: 100-continue", once the head is judged and the body may come.
constexpr std::string_view kContinueBytes = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace brindlecor::server
