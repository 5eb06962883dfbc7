/*
 * Builds what `make --http-files` stores for a static file and reports on it. `header` writes the
 * status, type, length and caching lines and an optional gzip encoding line. `storeAsAnswer` joins
 * that header with the plain body and, when the compressor gives a gzip member, with that member,
 * doubling every "^" in each, and keeps whichever stored form is shorter. `referenceFreeText`
 * undoes the doubling for a page that holds no reference, and `HttpFileTally` gathers
 * per-extension counts that `tallyLines` turns into the build log's closing lines.
 */
#include "builder/http_files/http_answer.h"

#include <algorithm>

#include "common/format/page_codes.h"

namespace brindlecor::builder {

namespace {

constexpr char kCaret = static_cast<char>(code::kReferenceMark);

// length is the byte count before any doubling, because `doubledCarets` runs afterwards over
// header and body together.
std::string header(std::string_view type, size_t length, const HttpFileOptions& options, bool gzipped) {
    std::string h(http::kStatusOk);
    h.append(http::kContentType).append(type).append(http::kLineEnd);
    h.append(http::kContentLength).append(std::to_string(length)).append(http::kLineEnd);
    if (options.noCache)
        h.append(http::kCacheControlNoCache);
    else
        h.append(http::kCacheControlMaxAge).append(std::to_string(options.maxAge));
    h.append(http::kLineEnd);
    if (gzipped) h.append(http::kGzipEncoding);
    // The empty line that ends the header; the gzip encoding line, when present, carries its own
    // line end.
    h.append(http::kLineEnd);
    return h;
}

}  // namespace

std::string doubledCarets(std::string_view text) {
    std::string out;
    // Reserves exactly one extra byte per caret, which is the final size.
    out.reserve(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), kCaret)));
    for (const char c : text) {
        out += c;
        if (c == kCaret) out += c;
    }
    return out;
}

std::optional<std::string> referenceFreeText(std::string_view page) {
    std::string text;
    text.reserve(page.size());
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] != kCaret) {
            text += page[i];
            continue;
        }
        // A single caret, or one at the very end, is a reference or would be read as one. "a^^^b"
        // fails on its third caret, and "ends in ^" fails at the end.
        if (i + 1 >= page.size() || page[i + 1] != kCaret) return std::nullopt;
        text += kCaret;
        ++i;
    }
    return text;
}

StoredAnswer storeAsAnswer(std::string_view body, std::string_view type, const HttpFileOptions& options,
                           const BodyCompressor& compressor) {
    // The plain answer is always built, so it can be returned when the compressor gives no member
    // or a member that is no shorter.
    StoredAnswer plain{doubledCarets(header(type, body.size(), options, false) + std::string(body)), false};
    const std::optional<std::string> packed = compressor.gzip(body);
    if (!packed) return plain;
    StoredAnswer gzipped{doubledCarets(header(type, packed->size(), options, true) + *packed), true};
    // Sizes are compared after doubling, since carets in the gzip bytes grow it. Ties keep the
    // plain answer.
    return gzipped.stored.size() < plain.stored.size() ? gzipped : plain;
}

void HttpFileTally::add(const std::string& extension, uint64_t before, uint64_t after, bool gzipped) {
    // The first file of an extension creates its entry with zero counts.
    HttpFileKind& kind = kinds[extension];
    ++kind.files;
    kind.gzipped += gzipped ? 1 : 0;
    kind.before += before;
    kind.after += after;
}

std::vector<std::string> tallyLines(const HttpFileTally& tally) {
    std::vector<std::string> lines;
    HttpFileKind all;
    auto line = [](const std::string& label, const HttpFileKind& k) {
        return "  " + label + ": " + std::to_string(k.files) + (k.files == 1 ? " file, " : " files, ") +
               std::to_string(k.gzipped) + " gzipped, " + std::to_string(k.before) + " -> " +
               std::to_string(k.after) + " bytes";
    };
    lines.push_back("HTTP files: stored bytes before -> after");
    // `std::map` lists the extensions in sorted order, and the "all" line follows them.
    for (const auto& [extension, kind] : tally.kinds) {
        lines.push_back(line(extension.empty() ? "(no extension)" : extension, kind));
        all.files += kind.files;
        all.gzipped += kind.gzipped;
        all.before += kind.before;
        all.after += kind.after;
    }
    lines.push_back(line("all", all));
    std::string pages = "  pages without references stored as static answers: ";
    if (tally.pagesMadeStatic.empty()) pages += "none";
    for (size_t i = 0; i < tally.pagesMadeStatic.size(); ++i)
        pages += (i ? ", " : "") + tally.pagesMadeStatic[i];
    lines.push_back(pages);
    return lines;
}

}  // namespace brindlecor::builder
