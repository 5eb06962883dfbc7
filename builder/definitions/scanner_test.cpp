/*
 * Table-driven tests that fix the behaviour of the scanner: how getatom splits text into atoms,
 * how cracknumber and crackNumberChecked read number literals, how HTTPprocess decodes percent
 * escapes, how parseReference reads a caret reference, and how hex4 writes an address. Each table
 * row is one input with its expected output. The failing row is streamed with each expectation so
 * a failure names its input. Text positions passed to getatom and parseReference are 1-based, as
 * the start of 1 for the first character shows.
 */
#include "builder/definitions/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlecor::builder {
namespace {

// Every atom up to the end of the text; quoted atoms are shown in quotes.
std::vector<std::string> atoms(const std::string& text) {
    // Collects atoms until getatom reports the end: an empty atom whose quoted flag is false.
    std::vector<std::string> out;
    // Positions count from 1, so the first character is at 1.
    int32_t position = 1;
    bool quoted = false;
    while (true) {
        std::string atom = getatom(text, position, quoted);
        // An empty atom with quoted false means no atom was left; an empty atom with quoted true
        // is a real "" in the text and must still be kept.
        if (atom.empty() && !quoted) break;
        out.push_back(quoted ? "\"" + atom + "\"" : atom);
        // After a quoted empty atom the helper stops as well, so in "x \"\" y" the y is never
        // collected; the table row for that text relies on this.
        if (atom.empty()) break;
    }
    return out;
}

// The rows show that a sign or "$" at the start of an atom stays in it ("-5", "$include"), while
// "-", "$", ".", ":", "\\", "=", ",", "&", tab and parentheses inside or before an atom only
// separate. A ";" met while looking for the next atom starts a comment that runs to the line end.
// A ";" that directly ends an atom is consumed with it, so "db 5;note" still yields "note". Quoted
// text keeps spaces and line ends.
TEST(Scanner, AtomsOfTypicalAndAwkwardLines) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"$include index.htm", {"$include", "index.htm"}},
        {"Temp DB 0FFh", {"Temp", "DB", "0FFh"}},
        {".5", {"5"}},
        {"5-3", {"5", "3"}},
        {"-5 +7", {"-5", "+7"}},
        {"a$b", {"a", "b"}},
        {"db 5;note", {"db", "5", "note"}},
        {"ab\"cd\" e", {"ab", "cd", "e"}},  // the quote after an atom ends it and is consumed
        {"c:\\site", {"c", "site"}},
        {"$sitepath \"c:\\my web\"", {"$sitepath", "\"c:\\my web\""}},
        {"msg db \"two\r\nlines\"", {"msg", "db", "\"two\r\nlines\""}},
        {"a=b,c&d\t(e)", {"a", "b", "c", "d", "e"}},
        {"a ; comment\r\nb", {"a", "b"}},
        {"; only a comment\r\n;another\r\nx", {"x"}},
        {"a ;last line without end", {"a"}},
        {"say \"unterminated", {"say", "\"unterminated\""}},  // the lone quote is dropped, the flag stays
        {"x \"\" y", {"x", "\"\""}},
        {"", {}},
    };
    // Compares the whole atom list, so an extra or missing atom fails the row as well.
    for (const auto& c : cases) EXPECT_EQ(atoms(c.text), c.expected) << c.text;
}

// A comment ends at whichever line end the file uses; a file saved with LF or CR line ends must not lose
// everything after its first comment.
TEST(Scanner, CommentsEndAtAnyLineEnd) {
    // An LF alone ends each comment; "b db 1" and "c" survive both comments.
    EXPECT_EQ(atoms("a ;one\nb db 1\n;two\nc"), (std::vector<std::string>{"a", "b", "db", "1", "c"}));
    // A lone CR ends a comment the same way.
    EXPECT_EQ(atoms("a ;one\rb\r;two\rc"), (std::vector<std::string>{"a", "b", "c"}));
    // With CR LF the comment ends at the CR; the LF only separates.
    EXPECT_EQ(atoms("a ;one\r\nb"), (std::vector<std::string>{"a", "b"}));
}

// Walks one text call by call to pin the position after each atom, the start of each atom and the
// quoted flag.
TEST(Scanner, PositionsAndQuotedFlag) {
    const std::string text = "ab;x \"\" y";
    int32_t position = 1;
    // The flag starts true to show that getatom sets it on every call rather than keeping it.
    bool quoted = true;
    int32_t start = -1;
    EXPECT_EQ(getatom(text, position, quoted, start), "ab");
    EXPECT_FALSE(quoted);
    EXPECT_EQ(start, 1);
    // "ab" occupies 1 and 2 and the ";" at 3 is taken with it, so the next call starts at 4 on
    // "x".
    EXPECT_EQ(position, 4);  // the ";" that ended the atom was consumed with it
    EXPECT_EQ(getatom(text, position, quoted, start), "x");
    EXPECT_EQ(getatom(text, position, quoted, start), "");
    EXPECT_TRUE(quoted);
    // The quoted empty atom starts at its opening quote (6); the closing quote at 7 is consumed,
    // leaving position at 8.
    EXPECT_EQ(start, 6);
    EXPECT_EQ(position, 8);
    EXPECT_EQ(getatom(text, position, quoted, start), "y");
    EXPECT_FALSE(quoted);
    EXPECT_EQ(getatom(text, position, quoted, start), "");
    EXPECT_FALSE(quoted);
    // At the end of the text no atom starts anywhere, which getatom reports as a start of 0.
    EXPECT_EQ(start, 0);

    // A comment without a line end is the rest of the text, however often the caller asks again.
    const std::string tail = "a ;b c";
    position = 1;
    // Reads "a"; the next call meets ";" with no line end after it.
    getatom(tail, position, quoted);
    EXPECT_EQ(getatom(tail, position, quoted), "");
    EXPECT_EQ(getatom(tail, position, quoted), "");
    // Position has moved past the last character and stays there on later calls.
    EXPECT_GT(position, static_cast<int32_t>(tail.size()));
}

// Expected values show the suffixes h or H for hexadecimal, b for binary and o or O for octal. A
// fraction is rounded half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. Anything above a half
// rounds away from zero, as 2.5000001 giving 3 shows. An exponent is applied before rounding:
// 25e-1 is 2.5 and gives 2, 15e-1 is 1.5 and gives 2. Surrounding spaces are ignored.
TEST(Scanner, NumberLiterals) {
    struct Case {
        const char* literal;
        int32_t value;
    } cases[] = {
        {"0FFh", 255},
        {"FFh", 255},
        {"1Bh", 27},
        {"0ffH", 255},
        {"1010b", 10},
        {"0120b", 8},
        {"1x1b", 5},
        {"b", 0},
        {"17o", 15},
        {"17O", 15},
        {"12", 12},
        {"-5", -5},
        {"+7", 7},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"-3.5", -4},
        {"0.5", 0},
        {"1.5", 2},
        {"2.5000001", 3},
        {".5", 0},
        {"5.", 5},
        {"1e3", 1000},
        {"1E2", 100},
        {"25e-1", 2},
        {"15e-1", 2},
        {"  42  ", 42},
        {"0e999999999999", 0},
        {"1e-999999999", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"8000h", 32768},
        {"0FFFFh", 65535},
        {"0FFFFFFFFh", -1},
        {"80000000h", INT32_MIN},
        {"37777777777o", -1},
        {"00000000000012h", 18},
        {"11111111111111111111111111111111b", -1},
    };
    for (const auto& c : cases) {
        // Both entry points must agree: the checked one reports ok, and the plain one returns the
        // same value.
        const NumberResult result = crackNumberChecked(c.literal);
        EXPECT_TRUE(result.ok) << c.literal << ": " << result.problem;
        EXPECT_EQ(result.value, c.value) << c.literal;
        EXPECT_EQ(cracknumber(c.literal), c.value) << c.literal;
    }
}

// A refused literal reports value 0 and a problem text that begins either "Not a Number: " or
// "Number out of Range: ", followed by the literal.
TEST(Scanner, LiteralsThatAreNoNumberOrDoNotFit) {
    // A literal of a million digits checks that very long input is refused and shown shortened
    // instead of copied whole into the message.
    const std::string million(1000000, '9');
    struct Case {
        std::string literal;
        std::string problem;
    } cases[] = {
        {"abc", "Not a Number: abc"},
        {"", "Not a Number: "},
        {"h", "Not a Number: h"},
        {"0GGh", "Not a Number: 0GGh"},
        {"-5h", "Not a Number: -5h"},
        {"18o", "Not a Number: 18o"},
        {"1e", "Not a Number: 1e"},
        {"1.2.3", "Not a Number: 1.2.3"},
        {"1 2", "Not a Number: 1 2"},
        {"index.htm", "Not a Number: index.htm"},
        {"2147483648", "Number out of Range: 2147483648"},
        {"-2147483649", "Number out of Range: -2147483649"},
        {"2147483647.5", "Number out of Range: 2147483647.5"},
        {"99999999999", "Number out of Range: 99999999999"},
        {"1e10", "Number out of Range: 1e10"},
        {"100000000h", "Number out of Range: 100000000h"},
        {"40000000000o", "Number out of Range: 40000000000o"},
        {"100000000000000000000000000000000b", "Number out of Range: 100000000000000000000000000000000b"},
        // A literal is shown by a readable start of it, however long it is.
        {million, "Number out of Range: " + million.substr(0, 64) + "... (1000000 bytes)"},
        {million + "x", "Not a Number: " + million.substr(0, 64) + "... (1000001 bytes)"},
        {million + "h", "Number out of Range: " + million.substr(0, 64) + "... (1000001 bytes)"},
    };
    for (const auto& c : cases) {
        const NumberResult result = crackNumberChecked(c.literal);
        // Messages for failed expectations show at most 40 characters of the literal, keeping the
        // million-byte rows readable.
        EXPECT_FALSE(result.ok) << c.literal.substr(0, 40);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_EQ(result.value, 0) << c.literal.substr(0, 40);
        EXPECT_EQ(cracknumber(c.literal), 0) << c.literal.substr(0, 40);
    }
}

// "%" and two hexadecimal digits in either case become one byte; "+" is left as it is.
TEST(Scanner, PercentEscapes) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"a%20b", "a b"},
        {"100%", std::string("100\0", 4)},
        {"%41%42", "AB"},
        {"Hi%21", "Hi!"},
        {"%e9t%E9", "\xE9t\xE9"},
        {"%4Gx", "\x04x"},  // the digits stop at G, which is still consumed
        {"%zz", std::string("\0", 1)},
        {"a+b c", "a+b c"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPprocess(c.text), c.expected) << c.text;
}

// parseReference starts on the opening "^". It returns the name and the argument in lower case,
// and a blank modifier when none is given. It leaves position on the closing "^" (6 for "^temp^").
// When the reference is malformed, it leaves position on the last character it took (5 for
// "^temp,").
TEST(Scanner, References) {
    struct Case {
        std::string text;
        int32_t from;
        std::string name;
        char modifier;
        std::string argument;
        int32_t end;
    } cases[] = {
        {"^temp^", 1, "temp", ' ', "", 6},
        {"^Temp:3^", 1, "temp", ':', "3", 8},
        {"^temp,", 1, "temp", ' ', "", 5},  // malformed: back on the last character taken
        {"x ^LED_1^ y", 3, "led_1", ' ', "", 9},
        {"^a-B7^", 1, "a", '-', "b7", 6},
        {"^width:8^", 1, "width", ':', "8", 9},
        {"^a:b,", 1, "a", ':', "b", 4},
        {"^a:,^", 1, "a", ':', "", 3},
        {"^temp", 1, "temp", ' ', "", 6},  // runs off the end
        {"^a:b", 1, "a", ':', "b", 5},
        {"^^", 1, "", ' ', "", 2},
        {"^", 1, "", ' ', "", 3},
        {"^a@b^", 1, "a", ' ', "", 2},
        {"^\xC9t^", 1, "", ' ', "", 1},
    };
    for (const auto& c : cases) {
        int32_t position = c.from;
        const Reference ref = parseReference(c.text, position);
        EXPECT_EQ(ref.name, c.name) << c.text;
        EXPECT_EQ(ref.modifier, c.modifier) << c.text;
        EXPECT_EQ(ref.argument, c.argument) << c.text;
        EXPECT_EQ(position, c.end) << c.text;
    }
    // Each of these characters is accepted as a modifier; in "^x?1^" the closing caret is at 5.
    for (char modifier : std::string(":+-*\\/()&|#%~'$")) {
        const std::string text = std::string("^x") + modifier + "1^";
        int32_t position = 1;
        const Reference ref = parseReference(text, position);
        EXPECT_EQ(ref.modifier, modifier) << text;
        EXPECT_EQ(ref.argument, "1") << text;
        EXPECT_EQ(position, 5) << text;
    }
}

// hex4 writes uppercase hexadecimal, padded to four digits with zeros. A value of 1000h or more
// gets a leading "0", as 4096 giving "01000" shows. A negative value is shown by its low 16 bits,
// so -128 gives "0FF80".
TEST(Scanner, AddressText) {
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {
        {0, "0000"},
        {255, "00FF"},
        {4095, "0FFF"},
        {4096, "01000"},
        {4660, "01234"},
        {65535, "0FFFF"},
        {43981, "0ABCD"},
        {-1, "0FFFF"},  // an equ of 0FFFFh is held as -1 and shown as
                        // written
        {-128, "0FF80"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex4(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace brindlecor::builder
