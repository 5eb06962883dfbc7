// What `make --http-files` stores for a static file: a complete HTTP/1.0 answer (status line, type, length,
// caching, gzip where that is smaller) in the form a page holds it, and the tally the build log closes with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/http_files/body_compressor.h"
#include "common/format/content_types.h"
#include "common/format/stored_answer.h"

namespace brindlecor::builder {

struct HttpFileOptions {
    bool on = false;
    uint32_t maxAge = http::kDefaultMaxAge;  // seconds, for Cache-Control
    bool noCache = false;                    // Cache-Control: no-cache instead (a watch build's answers)
};

struct StoredAnswer {
    std::string stored;  // as the image holds it: every "^" doubled
    bool gzipped = false;
};

// The answer for body with this Content-Type, gzipped when that makes the stored bytes fewer.
StoredAnswer storeAsAnswer(std::string_view body, std::string_view type, const HttpFileOptions& options,
                           const BodyCompressor& compressor);

// The bytes of text as a page with the page flag holds them: every "^" doubled.
std::string doubledCarets(std::string_view text);

// A page that holds no reference (its only "^" are doubled ones) as the device sends it; none when it holds
// a reference, or a "^" the page compiler would read as one.
std::optional<std::string> referenceFreeText(std::string_view page);

// What the option did to one kind of file (its extension), for the build log's closing lines.
struct HttpFileKind {
    int files = 0;
    int gzipped = 0;
    uint64_t before = 0;  // bytes the files would have been stored in without the option
    uint64_t after = 0;
};

struct HttpFileTally {
    std::map<std::string, HttpFileKind> kinds;  // by extension, "" for none
    std::vector<std::string> pagesMadeStatic;   // site paths of reference-free pages stored as answers

    void add(const std::string& extension, uint64_t before, uint64_t after, bool gzipped);
};

// The build log's closing lines: before and after per kind, the total, and the pages made static.
std::vector<std::string> tallyLines(const HttpFileTally& tally);

}  // namespace brindlecor::builder
