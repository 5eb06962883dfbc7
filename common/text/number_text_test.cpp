#include "common/text/number_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace brindlecor {
namespace {

constexpr int32_t kInt32Min = -2147483647 - 1;
constexpr std::nullopt_t kRefused = std::nullopt;

// Every text a value box, a form field or a setting may hold, as the readers take it: the number at its start
// (nullopt: beyond every range), that number rounded to a 32-bit integer (nullopt: outside it), and whether
// the whole text, blanks around it aside, is a number.
TEST(NumberText, ReadsWhatTheDeviceReadsAndRefusesWhatItCannotHold) {
    const struct {
        const char* text;
        std::optional<double> number;
        std::optional<int32_t> rounded;
        bool whole;
    } cases[] = {
        // no number: 0
        {"", 0, 0, false},
        {"-", 0, 0, false},
        {".", 0, 0, false},
        {"e5", 0, 0, false},
        {"+-7", 0, 0, false},
        {"--7", 0, 0, false},
        {"inf", 0, 0, false},
        {"nan", 0, 0, false},
        {"\n5", 0, 0, false},  // only spaces and tabs are blanks
        // the leading number, the rest ignored
        {"  42abc", 42, 42, false},
        {"4 2", 4, 4, false},
        {"1,5", 1, 1, false},
        {"0x10", 0, 0, false},
        {"1e", 1, 1, false},
        // blanks around, signs, fractions, exponents
        {"0", 0, 0, true},
        {" \t42\t ", 42, 42, true},
        {"+7", 7, 7, true},
        {"-7", -7, -7, true},
        {".5", 0.5, 0, true},
        {"0.5", 0.5, 0, true},
        {"5.", 5, 5, true},
        {"2.5", 2.5, 2, true},  // halves to the even neighbour
        {"1.5", 1.5, 2, true},
        {"-1.5", -1.5, -2, true},
        {"-0.5", -0.5, 0, true},
        {"2.4999", 2.4999, 2, true},
        {"1e3", 1000, 1000, true},
        {"1E+2", 100, 100, true},
        {"12e-1", 1.2, 1, true},
        {"1e-999", 0, 0, true},  // too small for a double: 0
        {"1e999", kRefused, kRefused, true},
        // the edges of each width
        {"-128", -128, -128, true},
        {"127", 127, 127, true},
        {"255", 255, 255, true},
        {"-32768", -32768, -32768, true},
        {"32767", 32767, 32767, true},
        {"65535", 65535, 65535, true},
        {"-2147483648", -2147483648.0, kInt32Min, true},
        {"2147483647", 2147483647, 2147483647, true},
        {"2147483648", 2147483648.0, kRefused, true},
        {"-2147483649", -2147483649.0, kRefused, true},
        {"4294967295", 4294967295.0, kRefused, true},
        {"2147483647.4", 2147483647.4, 2147483647, true},
        {"2147483647.5", 2147483647.5, kRefused, true},
        {"-2147483648.4", -2147483648.4, kInt32Min, true},
        {"-2147483648.5", -2147483648.5, kInt32Min, true},  // to the even neighbour, still inside
        {"-2147483648.6", -2147483648.6, kRefused, true},
        {"99999999999", 99999999999.0, kRefused, true},
        {"18446744073709551615", 18446744073709551615.0, kRefused, true},
        {"18446744073709551616", 18446744073709551616.0, kRefused, true},
        {"-9223372036854775808", -9223372036854775808.0, kRefused, true},
        // hexadecimal and octal: 32-bit two's complement, refused beyond 32 bits
        {"&H7fffffff", 2147483647, 2147483647, true},
        {"&h80000000", kInt32Min, kInt32Min, true},
        {"&HFFFFFFFF", -1, -1, true},
        {" &HFF ", 255, 255, true},
        {"&H0000000000FF", 255, 255, true},  // leading zeros are no bits
        {"&H100000000", kRefused, kRefused, true},
        {"&HFFFFFFFFFFFFFFFF", kRefused, kRefused, true},
        {"&HFFz", 255, 255, false},
        {"&H", 0, 0, false},
        {"&hz", 0, 0, false},
        {"&H-1", 0, 0, false},
        {"-&H1", 0, 0, false},
        {"&x10", 0, 0, false},
        {"&o777", 511, 511, true},
        {"&O37777777777", -1, -1, true},
        {"&O40000000000", kRefused, kRefused, true},
        {"&o8", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(readNumber(c.text), c.number);
        EXPECT_EQ(readRoundedInteger(c.text), c.rounded);
        EXPECT_EQ(isNumberText(c.text), c.whole);
    }
}

TEST(NumberText, HexDigitsAloneAsIfAfterAmpersandH) {
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"", 0},
        {"g", 0},
        {" 1", 0},  // no blanks are skipped
        {"&HFF", 0},
        {"FF", 255},
        {"7fffffffz", 2147483647},
        {"80000000", kInt32Min},
        {"ffffffff", -1},
        {"100000000", kRefused},
        {"000000000001", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(readHexInteger(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace brindlecor
