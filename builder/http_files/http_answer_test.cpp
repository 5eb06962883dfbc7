/*
 * Checks `storeAsAnswer`'s choice between plain and gzip, its caret doubling and its caching line,
 * using a compressor that gives a fixed member. Also checks the content types for pages and files
 * and which pages `referenceFreeText` accepts. The zopfli compressor is checked for a fixed,
 * time-free header, the same answer on each call, and falling back to zlib or to none; members are
 * inflated with zlib to prove they give the body back.
 */
#include "builder/http_files/http_answer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace brindlecor::builder {
namespace {

// Gives back a fixed "gzip member", so that the choice between it and the plain body can be set up exactly.
struct FixedCompressor : BodyCompressor {
    std::optional<std::string> packed;
    std::optional<std::string> gzip(std::string_view) const override { return packed; }
};

std::string head(const std::string& type, size_t length, bool gzipped, const char* caching = "max-age=60") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nCache-Control: " + caching + "\r\n" + (gzipped ? "Content-Encoding: gzip\r\n" : "") + "\r\n";
}

TEST(HttpAnswer, TheSmallerOfPlainAndGzipWithEveryCaretDoubled) {
    const std::string body(100, 'a');
    // Length 9 is "^packed^^" before doubling: Content-Length counts the member's own bytes, not
    // the stored ones.
    const std::string gzipHead = head("text/css", 9, true);
    // A two-digit gzip member that makes the answer exactly as long as the plain one.
    const size_t even = 100 + head("text/css", 100, false).size() - head("text/css", 99, true).size();
    // The empty gzip member of the "empty body" case still adds the encoding line, so the plain
    // answer is shorter.
    const struct {
        std::string name, body, type;
        std::optional<std::string> packed;
        std::string stored;
        bool gzipped;
        bool noCache = false;
    } cases[] = {
        {"smaller gzip", body, "text/css", "^packed^^", gzipHead + "^^packed^^^^", true},
        {"gzip no smaller", body, "text/css", std::string(even, 'z'), head("text/css", 100, false) + body,
         false},
        {"no gzip at all", body, "text/css", std::nullopt, head("text/css", 100, false) + body, false},
        {"carets of a plain body", "x^y", "text/plain", std::string(50, 'z'),
         head("text/plain", 3, false) + "x^^y", false},
        {"empty body", "", "application/octet-stream", "", head("application/octet-stream", 0, false), false},
        {"a watch build's", body, "text/css", "packed", head("text/css", 6, true, "no-cache") + "packed",
         true, true},
    };
    for (const auto& c : cases) {
        FixedCompressor compressor;
        compressor.packed = c.packed;
        // maxAge 60 matches the "max-age=60" that `head` writes by default.
        HttpFileOptions options{true, 60, c.noCache};
        const StoredAnswer answer = storeAsAnswer(c.body, c.type, options, compressor);
        EXPECT_EQ(answer.stored, c.stored) << c.name;
        EXPECT_EQ(answer.gzipped, c.gzipped) << c.name;
    }
}

TEST(HttpAnswer, PagesAreHtmlUnlessTheirExtensionHasATypeStaticFilesAreOctets) {
    const struct {
        const char* extension;
        const char* page;
        const char* file;
    } cases[] = {
        {"htm", "text/html", "text/html"},
        {"shtml", "text/html", "application/octet-stream"},
        {"", "text/html", "application/octet-stream"},
        {"json", "application/json", "application/json"},
        {"js", "application/javascript", "application/javascript"},
        {"PNG", "text/html", "application/octet-stream"},  // the caller lowers the extension
    };
    // "PNG" gets the fallback types because the lookup is case-sensitive, and the caller lowers
    // the extension before asking.
    for (const auto& c : cases) {
        EXPECT_EQ(http::pageContentType(c.extension), c.page) << c.extension;
        EXPECT_EQ(http::fileContentType(c.extension), c.file) << c.extension;
    }
}

TEST(HttpAnswer, OnlyPagesWithoutReferencesHaveAReferenceFreeText) {
    const struct {
        std::string page;
        std::optional<std::string> text;
    } cases[] = {
        {"plain", "plain"},           {"", ""},
        {"5^^3 and ^^", "5^3 and ^"}, {"^temp^", std::nullopt},
        {"a^^^b", std::nullopt},      {"ends in ^", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(referenceFreeText(c.page), c.text) << c.page;
}

TEST(HttpAnswer, ZopfliWritesAReproducibleGzipMember) {
    const std::string body(2000, 'x');
    const std::optional<std::string> packed = zopfliCompressor().gzip(body);
    ASSERT_TRUE(packed);
    // A gzip member has a 10-byte header and an 8-byte trailer, so a real one is longer than 18
    // bytes. 2000 equal bytes must also fall below 100.
    ASSERT_GT(packed->size(), 18u);
    EXPECT_LT(packed->size(), 100u);
    EXPECT_EQ(packed->substr(0, 3), "\x1f\x8b\x08");
    // Bytes 4 to 7 hold the modification time; all zero keeps the image reproducible.
    EXPECT_EQ(packed->substr(4, 4), std::string(4, '\0')) << "no time stamp";
    EXPECT_EQ(zopfliCompressor().gzip(body), packed);
    // The first 10 bytes are the whole header, so zlib's and zopfli's must match.
    EXPECT_EQ(zlibGzip(body).substr(0, 10), packed->substr(0, 10)) << "one header for both";
}

std::string gunzip(const std::string& member) {
    z_stream z{};
    // 16 + 15 makes zlib expect a gzip wrapper around a deflate stream with the largest window.
    inflateInit2(&z, 16 + 15);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    z.avail_in = static_cast<uInt>(member.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    // Any failure, or bytes left over after the member, yields an empty string, which cannot equal
    // the non-empty bodies compared against it.
    out.resize(status == Z_STREAM_END && z.avail_in == 0 ? z.total_out : 0);
    inflateEnd(&z);
    return out;
}

// zlib says first whether a body shrinks; zopfli is spent only on one that does and is not compressed
// already, so that a small picture or random bytes cost no seconds.
TEST(HttpAnswer, ZopfliIsSpentOnlyWhereItPays) {
    // A fixed seed gives the same noise each run. Random bytes do not shrink under zlib, so the
    // answer is none.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    EXPECT_EQ(zopfliCompressor().gzip(noise), std::nullopt);
    // An empty body's gzip member is longer than the body, so the answer is none.
    EXPECT_EQ(zopfliCompressor().gzip(""), std::nullopt);

    // The PNG signature followed by repeated bytes shrinks well, yet being a compressed format it
    // must get zlib's member unchanged.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'x');
    EXPECT_EQ(zopfliCompressor().gzip(png), zlibGzip(png)) << "a compressed format gets zlib's try alone";
    EXPECT_EQ(gunzip(zlibGzip(png)), png);

    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "<li class=\"row-" + std::to_string(i * 7 % 13) + "\">item " + std::to_string(i) + "</li>\n";
    const std::optional<std::string> packed = zopfliCompressor().gzip(text);
    ASSERT_TRUE(packed);
    EXPECT_EQ(gunzip(*packed), text);
    // On this repetitive markup zopfli's single pass must beat zlib at level 9.
    EXPECT_LT(packed->size(), zlibGzip(text).size()) << "zopfli's own";

    // One byte over `kLargestZopfliBody` is enough to skip zopfli.
    const std::string large(kLargestZopfliBody + 1, 'y');
    EXPECT_EQ(zopfliCompressor().gzip(large), zlibGzip(large)) << "a large body gets zlib's try alone";
    // WebP is known by "RIFF" at the start and "WEBP" at offset 8, so the four dots only fill
    // bytes 4 to 7.
    for (const char* magic :
         {"\xff\xd8\xff\xe0", "GIF89a", "RIFF....WEBPVP8 ", "wOF2", "PK\x03\x04", "\x1f\x8b\x08"})
        EXPECT_TRUE(compressedAlready(magic)) << magic;
    EXPECT_FALSE(compressedAlready("<svg"));
}

}  // namespace
}  // namespace brindlecor::builder
