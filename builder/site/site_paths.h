// Small text helpers of the site walk: a name's extension, a path without its trailing separator, the
// character after a position of a page, and whether a browser can ask for a name at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlecor::builder {

// The text after the last "." of name; "" when there is none or a "/", ":" or "\" follows it.
std::string fileExtension(std::string_view name);

// The path without one trailing "/" or "\".
std::string stripTrailingBackslash(std::string_view path);

// The character at 1-based position + 1 of text, or "" past the end.
std::string nextCharAfter(std::string_view text, int32_t position);

// Why a browser's request cannot reach a site file or folder of this name, or "" when it can. A browser
// sends a name's characters beyond ASCII in UTF-8, each byte percent-encoded; the device lowers the request
// before it decodes the escapes, so an escaped byte is hashed as it stands, while the make hashes the name
// in lower case. A name that is not UTF-8, or holds a byte that lower case changes beyond ASCII (0xC0-0xDE
// but 0xD7, 0x8A, 0x8C, 0x8E, 0x9F), is stored under a hash that no browser asks for.
std::string browserReachProblem(std::string_view name);

}  // namespace brindlecor::builder
