// A static file stored as a complete HTTP/1.0 answer (`make --http-files`): the header lines the builder
// writes in front of the body, and how such a file is recognised in an image. The stored bytes are flagged
// as a page with every "^" doubled, so that the device's page scan sends them back exactly as written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlecor::http {

constexpr std::string_view kStatusOk = "HTTP/1.0 200 OK\r\n";
constexpr std::string_view kContentType = "Content-Type: ";
constexpr std::string_view kContentLength = "Content-Length: ";
constexpr std::string_view kCacheControlMaxAge = "Cache-Control: max-age=";
// What a watch build's answers carry instead of a max-age: a browser asks again every time, so each edit
// shows.
constexpr std::string_view kCacheControlNoCache = "Cache-Control: no-cache";
constexpr std::string_view kGzipEncoding = "Content-Encoding: gzip\r\n";
constexpr std::string_view kLineEnd = "\r\n";

// One day: long enough that a browser asks a small device seldom, short enough that a new image shows.
constexpr uint32_t kDefaultMaxAge = 86400;
// A year, the longest a cache is asked to keep an answer.
constexpr uint32_t kLongestMaxAge = 31536000;

// True when stored bytes (as a page holds them) begin with the status line of a stored answer.
inline bool isStoredAnswer(std::string_view stored) {
    return stored.starts_with("HTTP/1.");
}

// The Content-Type of a stored answer as its header gives it (the builder writes it in that case, on a line
// of its own); "" for stored bytes that are no stored answer or give no type.
inline std::string_view storedAnswerType(std::string_view stored) {
    if (!isStoredAnswer(stored)) return {};
    const size_t headerEnd = stored.find("\r\n\r\n");
    const std::string_view header = stored.substr(0, headerEnd);
    const size_t line = header.find(std::string(kLineEnd) + std::string(kContentType));
    if (line == std::string_view::npos) return {};
    const size_t start = line + kLineEnd.size() + kContentType.size();
    const size_t end = header.find(kLineEnd, start);
    return header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace brindlecor::http
