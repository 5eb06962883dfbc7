/*
 * Tests the HTTP answers stored for `make --http-files`. A fixed compressor sets up the
 * gzip-or-plain choice exactly, and the tests also check content types and the reference-free text
 * of pages. A last test checks that zopfli writes a reproducible gzip member.
 */
#include "builder/image/http_answer.h"

#include <gtest/gtest.h>

namespace brindlecor::builder {
namespace {

// Gives back a fixed "gzip member", so that the choice between it and the plain body can be set up exactly.
struct FixedCompressor : BodyCompressor {
    std::string packed;
    std::string gzip(std::string_view) const override { return packed; }
};

// The head storeAsAnswer is expected to write: HTTP/1.0, type, length, a cache age of 60 and, for
// a gzipped body, the encoding line.
std::string head(const std::string& type, size_t length, bool gzipped) {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nCache-Control: max-age=60\r\n" + (gzipped ? "Content-Encoding: gzip\r\n" : "") + "\r\n";
}

TEST(HttpAnswer, TheSmallerOfPlainAndGzipWithEveryCaretDoubled) {
    const std::string body(100, 'a');
    const std::string gzipHead = head("text/css", 9, true);
    // A two-digit gzip member that makes the answer exactly as long as the plain one.
    const size_t even = 100 + head("text/css", 100, false).size() - head("text/css", 99, true).size();
    // The cases expect every caret in the stored bytes to be doubled, in a gzip member as in a
    // plain body. A tie goes to the plain body, and an unknown or empty extension gets
    // application/octet-stream.
    const struct {
        std::string name, body, extension, packed, stored;
        bool gzipped;
    } cases[] = {
        {"smaller gzip", body, "css", "^packed^^", gzipHead + "^^packed^^^^", true},
        {"gzip no smaller", body, "css", std::string(even, 'z'), head("text/css", 100, false) + body, false},
        {"carets of a plain body", "x^y", "txt", std::string(50, 'z'), head("text/plain", 3, false) + "x^^y",
         false},
        {"unknown extension", "q", "qqq", std::string(50, 'z'),
         head("application/octet-stream", 1, false) + "q", false},
        {"no extension, empty body", "", "", "", head("application/octet-stream", 0, false), false},
    };
    for (const auto& c : cases) {
        FixedCompressor compressor;
        compressor.packed = c.packed;
        const StoredAnswer answer = storeAsAnswer(c.body, c.extension, 60, compressor);
        EXPECT_EQ(answer.stored, c.stored) << c.name;
        EXPECT_EQ(answer.gzipped, c.gzipped) << c.name;
    }
    EXPECT_EQ(contentTypeOf("js"), "application/javascript");
    EXPECT_EQ(contentTypeOf("PNG"), "application/octet-stream") << "the caller lowers the extension";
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
    // A doubled caret is a literal caret. Any lone caret, including a trailing one or the third of
    // three, makes the page hold a reference, so there is no text.
    for (const auto& c : cases) EXPECT_EQ(referenceFreeText(c.page), c.text) << c.page;
}

TEST(HttpAnswer, ZopfliWritesAReproducibleGzipMember) {
    const std::string body(2000, 'x');
    const std::string packed = zopfliCompressor().gzip(body);
    // A gzip member needs at least its 10-byte header and 8-byte trailer, so a longer result holds
    // a deflate stream. 2000 repeated bytes should shrink well below 100.
    ASSERT_GT(packed.size(), 18u);
    EXPECT_LT(packed.size(), 100u);
    // The gzip magic bytes and the deflate method. Bytes 4 to 7 are the modification time, which
    // must be zero for a reproducible image.
    EXPECT_EQ(packed.substr(0, 3), "\x1f\x8b\x08");
    EXPECT_EQ(packed.substr(4, 4), std::string(4, '\0')) << "no time stamp";
    EXPECT_EQ(zopfliCompressor().gzip(body), packed);
}

}  // namespace
}  // namespace brindlecor::builder
