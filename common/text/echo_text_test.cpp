/*
 * Tests the echo helpers against worked inputs: cutting at kEchoLimit, console lines whose long
 * words and paths are cut separately, control bytes spelled out, and quoted excerpts in hex. Each
 * table case pairs an input with the exact text expected.
 */
#include "common/text/echo_text.h"

#include <gtest/gtest.h>

namespace brindlecor {
namespace {

TEST(EchoText, LongInputIsCutToAReadableStartAndItsLength) {
    const std::string million(1000000, '9');
    EXPECT_EQ(echoed("12345"), "12345");
    // A text of exactly the limit is kept whole with no mark; the cut starts only past it.
    EXPECT_EQ(echoed(std::string(kEchoLimit, 'x')), std::string(kEchoLimit, 'x'));
    EXPECT_EQ(echoed(million), std::string(kEchoLimit, '9') + "... (1000000 bytes)");
    EXPECT_EQ(echoed("abcdef", 3), "abc... (6 bytes)");
}

TEST(EchoText, ConsoleLinesCutLongWordsAndSpellOutControls) {
    const std::string longWord(1000, 'q');
    const std::string longPath = "/" + std::string(300, 'p');
    // The path of '/' and 300 'p' is 301 bytes and keeps kPathEchoLimit, while one with 200 'p'
    // stays whole. An already echoed word, split at its spaces, has pieces of at most 67 bytes, so
    // it passes unchanged.
    const struct {
        std::string line;
        std::string shown;
    } cases[] = {
        {" Error: File not Found x.kvd", " Error: File not Found x.kvd"},
        {"Do not understand x " + longWord,
         "Do not understand x " + std::string(kConsoleWordLimit, 'q') + "... (1000 bytes)"},
        {"Name: " + longWord + "; File: a.htm",
         "Name: " + std::string(kConsoleWordLimit, 'q') + "... (1000 bytes); File: a.htm"},
        {"File not Found /" + std::string(200, 'p'), "File not Found /" + std::string(200, 'p')},
        {"File not Found " + longPath,
         "File not Found " + longPath.substr(0, kPathEchoLimit) + "... (301 bytes)"},
        {"Number Error: Not a Number: " + echoed(longWord),
         "Number Error: Not a Number: " + echoed(longWord)},
        {"name \"Evil\r\nX: y\x1B[2J\x7F\"", "name \"Evil\\r\\nX: y\\x1B[2J\\x7F\""},
        {"tab\there", "tab\\there"},
    };
    // Only the first 40 bytes of a failing line are shown, so a case with a 1000-byte word still
    // gives a short trace.
    for (const auto& c : cases) EXPECT_EQ(readableDiagnostic(c.line), c.shown) << c.line.substr(0, 40);

    // 100000 words "w " make a 200000-byte line whose words are each one byte, so only the final
    // cut to kMaxDiagnosticLength changes it.
    const std::string manyWords = [] {
        std::string words;
        for (int i = 0; i < 100000; ++i) words += "w ";
        return words;
    }();
    EXPECT_EQ(readableDiagnostic(manyWords), echoed(manyWords, kMaxDiagnosticLength))
        << "the whole line is cut";
}

TEST(EchoText, FindsTheFirstControlCharacter) {
    EXPECT_EQ(findControlCharacter("Lab north"), std::string_view::npos);
    // The literal is split so that the escape \xFC does not swallow the hex digits 'c' and 'e'
    // after it; bytes 0xFC and 0x80 are no control characters.
    EXPECT_EQ(findControlCharacter("K\xFC"
                                   "che \x80"),
              std::string_view::npos);
    EXPECT_EQ(findControlCharacter("Evil\r\n"), 4u);
    // The length given keeps the NUL byte, at which a plain literal would end.
    EXPECT_EQ(findControlCharacter(std::string("a\0b", 3)), 1u);
    EXPECT_EQ(findControlCharacter("del\x7F"), 3u);
    // NUL has no short form and becomes \x00.
    EXPECT_EQ(controlsSpelledOut(std::string("\0\t", 2)), "\\x00\\t");
}

TEST(EchoText, AQuotedExcerptShowsEveryByteOutsidePrintableAsciiAsHexAndMarksACut) {
    // Unlike controlsSpelledOut, quotedExcerpt writes CR and LF as \x0D and \x0A and escapes bytes
    // from 0x80 as well.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", "\"\""},
        {"COM7", "\"COM7\""},
        {"\x1B]0;title\x07", "\"\\x1B]0;title\\x07\""},  // an escape sequence never reaches a terminal raw
        {"K\xFC"
         "che\r\n",
         "\"K\\xFCche\\x0D\\x0A\""},
        {std::string("a\0\x7F", 3), "\"a\\x00\\x7F\""},
        {std::string(kQuotedExcerptLimit, 'q'), "\"" + std::string(kQuotedExcerptLimit, 'q') + "\""},
        {std::string(kQuotedExcerptLimit + 1, 'q'), "\"" + std::string(kQuotedExcerptLimit, 'q') + "\"..."},
    };
    for (const auto& c : cases) EXPECT_EQ(quotedExcerpt(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace brindlecor
