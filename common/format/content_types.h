// The Content-Type of a site file by its extension: one table for the builder, which writes it into the
// answers of `make --http-files`, and the emulator, which writes it into the headers it puts in front of
// pages. A static file of a kind the table does not know is application/octet-stream; a page (an htm file, a
// form handler, a `$parse` type) is HTML unless the table says otherwise.
#pragma once

#include <optional>
#include <string_view>

namespace brindlecor::http {

constexpr std::string_view kHtmlType = "text/html";
constexpr std::string_view kOctetStream = "application/octet-stream";

// The type of an extension (lower case, without the dot); none for one the table does not know.
std::optional<std::string_view> knownContentType(std::string_view extension);

// The type of a static file: application/octet-stream for an extension the table does not know.
inline std::string_view fileContentType(std::string_view extension) {
    return knownContentType(extension).value_or(kOctetStream);
}

// The type of a page, which the device renders and a browser is to show: text/html for an extension the
// table does not know (".shtml", none at all).
inline std::string_view pageContentType(std::string_view extension) {
    return knownContentType(extension).value_or(kHtmlType);
}

}  // namespace brindlecor::http
