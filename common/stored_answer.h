// A static file stored as a complete HTTP/1.0 answer (`make --http-files`): the header lines the builder
// writes in front of the body, and how such a file is recognised in an image. The stored bytes are flagged
// as a page with every "^" doubled, so that the device's page scan sends them back exactly as written.
#pragma once

#include <cstdint>
#include <string_view>

namespace brindlecor::http {

constexpr std::string_view kStatusOk = "HTTP/1.0 200 OK\r\n";
constexpr std::string_view kContentType = "Content-Type: ";
constexpr std::string_view kContentLength = "Content-Length: ";
constexpr std::string_view kCacheControlMaxAge = "Cache-Control: max-age=";
constexpr std::string_view kGzipEncoding = "Content-Encoding: gzip\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kOctetStream = "application/octet-stream";

// One day: long enough that a browser asks a small device seldom, short enough that a new image shows.
constexpr uint32_t kDefaultMaxAge = 86400;
// A year, the longest a cache is asked to keep an answer.
constexpr uint32_t kLongestMaxAge = 31536000;

// True when stored bytes (as a page holds them) begin with the status line of a stored answer.
inline bool isStoredAnswer(std::string_view stored) {
    return stored.starts_with("HTTP/1.");
}

}  // namespace brindlecor::http
