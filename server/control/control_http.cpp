/*
 * Parses the head of a control request from raw bytes, and writes answers back as HTTP/1.1 bytes.
 * readRequestHead caps the input at kMaxControlHead and uses HeadScanner to find the blank line.
 * It then hands the head to readHead, which skips leading empty lines and reads the request line,
 * its query and each header line. Fields that may come only once are gathered in HeaderFields
 * before Content-Length is parsed and keep-alive is settled. Every reader returns a HeadProblem,
 * and the first one found stops reading and becomes a Malformed result. answerBytes and
 * streamHeadBytes build replies and add kCommonHeaders before the answer's own headers.
 */
#include "server/control/control_http.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/text/text.h"

namespace brindlecor::server {

namespace {

// A character of a method or a header field's name (RFC 9110's tchar).
bool isTokenChar(char c) {
    // Letters and digits are the common case; the rest of the token set is the listed punctuation,
    // so a space, a colon, '(' or any byte from 0x7F up is refused.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text with every %HH replaced by its byte; nullopt when a % is not followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie before the end: for "%4", i is 0 and the size is 2, so 0+2 >= 2
        // refuses it, while "%41" (size 3) goes on and yields 4*16+1 = 65, 'A'.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Compares ASCII case-insensitively by setting bit 0x20 on both sides, so 'H' (0x48) and 'h'
// (0x68) match; here it is only compared against fixed lowercase words.
bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// The next line of the head from `at`, without its CR LF or LF; moves `at` past it.
std::string_view nextLine(std::string_view bytes, size_t& at) {
    // readHead only asks for lines of a head that ends in a blank line, so a LF is there for each
    // line it reads.
    const size_t lf = bytes.find('\n', at);
    std::string_view line = bytes.substr(at, lf - at);
    at = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

HeadRead malformed(std::string problem) {
    HeadRead read;
    read.status = HeadRead::Status::Malformed;
    read.problem = std::move(problem);
    return read;
}

// Sets a header that may come once; false when it came before.
bool once(std::optional<std::string>& field, std::string_view value) {
    if (field) return false;
    field = std::string(value);
    return true;
}

}  // namespace

// Each pass searches for the next LF from where the last search stopped, so no byte is searched
// twice. When none is found, searched_ records the whole length and npos asks for more bytes.
size_t HeadScanner::scan(std::string_view bytes) {
    for (;;) {
        const size_t lf = bytes.find('\n', std::max(searched_, lineStart_));
        if (lf == std::string_view::npos) {
            searched_ = bytes.size();
            return std::string_view::npos;
        }
        // A line is empty when the LF is its first byte or follows a lone CR. lineStart_ may lie
        // in an earlier part, so a CR LF split across parts is still seen.
        const bool empty = lf == lineStart_ || (lf == lineStart_ + 1 && bytes[lineStart_] == '\r');
        lineStart_ = lf + 1;
        searched_ = lineStart_;
        // Only a blank line after a non-empty one ends the head. For "\r\n\nGET / HTTP/1.1\n\n",
        // the first two empty lines are skipped and the result is 19, just past the last LF.
        if (empty && requestLine_) return lineStart_;
        if (!empty) requestLine_ = true;
    }
}

namespace {

// A problem with the head as the refusal words it; nothing when that part of the head is sound.
using HeadProblem = std::optional<std::string>;

// The query's KEY=VALUE pairs, percent-decoded, into the request.
HeadProblem readQuery(std::string_view query, ControlRequest& request) {
    // Pairs are split on '&' before decoding, so an encoded %26 stays inside its value; empty
    // pairs, as in "a&&b", are skipped.
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c". A pair with no '='
        // gets an empty value, and '+' stays a '+'.
        const size_t equals = pair.find('=');
        const auto key = percentDecoded(pair.substr(0, equals));
        const auto value =
            percentDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!key || !value) return "the query holds a % that is not followed by two hex digits";
        request.query.emplace_back(*key, *value);
    }
    return std::nullopt;
}

// METHOD SP request-target SP HTTP-version, into the request's method, version, path and query.
HeadProblem readRequestLine(std::string_view line, ControlRequest& request) {
    // The method ends at the first space and the version starts after the last, so the target is
    // whatever lies between. With a single space, as in "GET /", both finds agree and the line is
    // refused.
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return "the request line is not METHOD /PATH HTTP/1.1";
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!isToken(method)) return "the request line is not METHOD /PATH HTTP/1.1";
    // HTTP/1.0 is accepted but marked, because readHead later turns off keep-alive and
    // 100-continue for it; "HTTP/2" and any other version are refused.
    if (version == "HTTP/1.0")
        request.http10 = true;
    else if (version != "HTTP/1.1")
        return "this interface speaks HTTP/1.1 and HTTP/1.0";
    if (target.empty() || target[0] != '/') return "the request names no path from /";
    // The raw target must be visible ASCII with no fragment: a space, a control byte, or a byte
    // from 0x7F up such as raw UTF-8 must come percent-encoded.
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '#')
            return "the request's path holds a character that is sent percent-encoded";
    request.method = std::string(method);
    const size_t question = target.find('?');
    const auto path = percentDecoded(target.substr(0, question));
    if (!path) return "the request's path holds a % that is not followed by two hex digits";
    request.path = *path;
    if (question == std::string_view::npos) return std::nullopt;
    return readQuery(target.substr(question + 1), request);
}

// The header fields this interface looks at, as they came; each may come once.
struct HeaderFields {
    // Held apart from the request while lines are read so once() can tell a second copy from the
    // first; absent ones become empty strings afterwards.
    std::optional<std::string> authorization, contentType, contentLength;
    bool close = false;
};

// Whether a Connection header's options hold "close".
bool asksToClose(std::string_view options) {
    bool close = false;
    while (!options.empty()) {
        const size_t comma = options.find(',');
        if (sameWord(trimBlanks(options.substr(0, comma)), "close")) close = true;
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
    }
    return close;
}

// One header line, into the request or the fields.
HeadProblem readHeaderLine(std::string_view line, ControlRequest& request, HeaderFields& fields) {
    // The caller never passes an empty line, so line[0] exists. A line starting with a blank
    // continues the previous one, and it is refused rather than joined.
    if (line[0] == ' ' || line[0] == '\t') return "a header field is folded over lines";
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
        return "a header line is not NAME: VALUE";
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimBlanks(line.substr(colon + 1));
    // The value is trimmed first; after that, any control byte other than tab, or DEL, refuses the
    // head, as the escape byte in "a\x1B]0;x" does.
    for (const char c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return "a header value holds a control character";
    // Only Host, Origin, Authorization, Content-Type and Content-Length are refused when repeated.
    // Transfer-Encoding, Expect and Connection may repeat, and other names are checked for syntax
    // and then dropped.
    bool first = true;
    // Any Transfer-Encoding value marks the request chunked, and expectContinue stays on once any
    // Expect copy says 100-continue.
    if (sameWord(name, "host"))
        first = once(request.host, value);
    else if (sameWord(name, "origin"))
        first = once(request.origin, value);
    else if (sameWord(name, "authorization"))
        first = once(fields.authorization, value);
    else if (sameWord(name, "content-type"))
        first = once(fields.contentType, value);
    else if (sameWord(name, "content-length"))
        first = once(fields.contentLength, value);
    else if (sameWord(name, "transfer-encoding"))
        request.chunked = true;
    else if (sameWord(name, "expect"))
        request.expectContinue = request.expectContinue || sameWord(value, "100-continue");
    else if (sameWord(name, "connection") && asksToClose(value))
        fields.close = true;
    if (!first) return "the header " + std::string(name) + " comes twice";
    return std::nullopt;
}

// The declared length of the body, held at 10^18: any length past the limit is refused alike.
HeadProblem readContentLength(std::string_view text, ControlRequest& request) {
    if (text.empty()) return "Content-Length is no number";
    constexpr uint64_t kHeldAt = 1'000'000'000'000'000'000;
    uint64_t length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return "Content-Length is no number";
        // Once the value reaches 10^18 it stays there. With 400 nines, the 19th digit gives
        // 9,999,999,999,999,999,999, still below 2^64; the 20th finds that past the limit and sets
        // exactly 10^18.
        length = length >= kHeldAt ? kHeldAt : length * 10 + static_cast<uint64_t>(c - '0');
    }
    request.declaredLength = static_cast<size_t>(length);
    return std::nullopt;
}

// The request line and header fields of a complete head.
HeadProblem readHead(std::string_view head, ControlRequest& request) {
    size_t at = 0;
    // Leading empty lines are skipped here just as HeadScanner skips them, so both agree on where
    // the request line is.
    std::string_view line;
    do line = nextLine(head, at);
    while (line.empty());
    if (HeadProblem problem = readRequestLine(line, request)) return problem;
    HeaderFields fields;
    for (line = nextLine(head, at); !line.empty(); line = nextLine(head, at))
        if (HeadProblem problem = readHeaderLine(line, request, fields)) return problem;
    request.authorization = fields.authorization.value_or("");
    request.contentType = fields.contentType.value_or("");
    // Content-Length is parsed only after every line is read, so a second copy is refused as a
    // repeat before its number is looked at.
    if (fields.contentLength)
        if (HeadProblem problem = readContentLength(*fields.contentLength, request)) return problem;
    // HTTP/1.0 ends the connection with the answer; keep-alive of HTTP/1.0 is not offered.
    request.keepAlive = !request.http10 && !fields.close;
    request.expectContinue = request.expectContinue && !request.http10;
    return std::nullopt;
}

}  // namespace

HeadRead readRequestHead(std::string_view bytes) {
    HeadRead read;
    // The scan sees at most kMaxControlHead bytes, so a head ending exactly at the limit is found.
    // When no end is found, the head is too large only if the limit has been reached; otherwise
    // more bytes are awaited.
    const size_t end = headEnd(bytes.substr(0, kMaxControlHead));
    if (end == std::string_view::npos) {
        read.status =
            bytes.size() >= kMaxControlHead ? HeadRead::Status::TooLarge : HeadRead::Status::Incomplete;
        return read;
    }
    ControlRequest request;
    if (HeadProblem problem = readHead(bytes.substr(0, end), request)) return malformed(std::move(*problem));
    read.status = HeadRead::Status::Complete;
    // length runs through the blank line, so whatever follows in the bytes is the body.
    read.length = end;
    read.request = std::move(request);
    return read;
}

std::string_view statusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

namespace {

// Sent with every answer: nothing is kept by a cache, and no browser takes JSON for anything else.
constexpr std::string_view kCommonHeaders = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";

void appendHeaders(std::string& out, const ControlAnswer& answer) {
    for (const auto& [name, value] : answer.headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
}

}  // namespace

std::string answerBytes(const ControlAnswer& answer, bool keepOpen) {
    // The status line always says HTTP/1.1, even for an HTTP/1.0 request, and Content-Length
    // counts the body's bytes, so "[]" gives 2.
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " ";
    out += statusText(answer.status);
    out += "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer.body.size()) +
           "\r\n";
    out += kCommonHeaders;
    appendHeaders(out, answer);
    if (!keepOpen) out += "Connection: close\r\n";
    out += "\r\n";
    out += answer.body;
    return out;
}

std::string streamHeadBytes(const ControlAnswer& answer) {
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    out += kCommonHeaders;
    appendHeaders(out, answer);
    // ": open" is an event-stream comment line, and the blank line after it ends that event, so
    // clients take no data from it.
    out += "\r\n: open\n\n";
    return out;
}

}  // namespace brindlecor::server
