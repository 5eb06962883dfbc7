/*
 * Maps a file extension to its Content-Type by a linear search of a fixed table, in which the
 * first row whose extension matches exactly wins. When no row matches, the inline helpers in the
 * header fall back to their own defaults.
 */
#include "common/format/content_types.h"

namespace brindlecor::http {

namespace {

struct TypeRow {
    std::string_view extension;
    std::string_view type;
};

// Extensions are compared exactly as given, so the caller must lower the case: "PNG" finds no row.
constexpr TypeRow kContentTypes[] = {
    {"htm", "text/html"},
    {"html", "text/html"},
    {"css", "text/css"},
    {"js", "application/javascript"},
    {"mjs", "application/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"xml", "text/xml"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"wml", "text/vnd.wap.wml"},
    {"wmls", "text/vnd.wap.wmlscript"},
    {"wbmp", "image/vnd.wap.wbmp"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
};

}  // namespace

std::optional<std::string_view> knownContentType(std::string_view extension) {
    // For "jpeg" the search returns image/jpeg; for "shtml" it returns nothing, and
    // pageContentType then gives text/html.
    for (const TypeRow& row : kContentTypes)
        if (row.extension == extension) return row.type;
    return std::nullopt;
}

}  // namespace brindlecor::http
