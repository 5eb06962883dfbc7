/*
 * Reads numbers from text. readNumber takes the leading number after blanks, including "&h" and
 * "&o" radix forms; it reads text with no digits as 0 and gives nothing for a value beyond range.
 * isWholeNumber checks that the trimmed text is a single number and nothing else.
 * readRoundedInteger rounds readNumber's value to a 32-bit integer.
 */
#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace brindlecor {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int digitValue(char c, int radix) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A digit beyond the radix ends the digits, as '8' does in radix 8.
    return v < radix ? v : -1;
}

// Digits in the given radix from the start of text; nullopt once the value needs more than 32 bits.
std::optional<int32_t> readRadix(std::string_view text, int radix) {
    uint64_t value = 0;
    for (char c : text) {
        const int d = digitValue(c, radix);
        if (d < 0) break;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
        // Checking after each digit keeps the 64-bit value from overflowing, since at most one
        // more digit is added to a 32-bit value.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // Values above 0x7FFFFFFF wrap, so "&hFFFFFFFF" reads as -1. No digits at all read as 0.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

std::optional<int32_t> readHexInteger(std::string_view text) {
    return readRadix(text, 16);
}

std::optional<double> readNumber(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && isBlank(text[p])) ++p;
    // "&h" or "&o" with no digits reads as 0, and a lone "&" falls through to the decimal form.
    if (p + 1 < text.size() && text[p] == '&') {
        const char kind = text[p + 1];
        if (kind == 'h' || kind == 'H') return readRadix(text.substr(p + 2), 16);
        if (kind == 'o' || kind == 'O') return readRadix(text.substr(p + 2), 8);
    }
    // Collect the longest prefix of the form [sign] digits [. digits] [e [sign] digits]; from_chars reads
    // it without locale surprises (and without accepting "inf", "nan" or "0x").
    std::string number;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        if (text[p] == '-') number += '-';
        ++p;
    }
    size_t mantissaDigits = 0;
    while (p < text.size() && isDigit(text[p])) number += text[p++], ++mantissaDigits;
    if (p < text.size() && text[p] == '.') {
        number += text[p++];
        while (p < text.size() && isDigit(text[p])) number += text[p++], ++mantissaDigits;
    }
    // A sign or a "." without digits, or no number at all, reads as 0.
    if (mantissaDigits == 0) return 0.0;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        std::string exponent = "e";
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) exponent += text[q++];
        const size_t digitsFrom = q;
        while (q < text.size() && isDigit(text[q])) exponent += text[q++];
        // An exponent without digits is left out, so "1e" and "2e+" read as 1 and 2.
        if (q > digitsFrom) number += exponent;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // A tiny number reads as 0; only a huge one is beyond every range.
        if (number.find("e-") != std::string::npos) return 0.0;
        return std::nullopt;
    }
    if (ec != std::errc()) return 0.0;
    return value;
}

bool isWholeNumber(std::string_view text) {
    size_t p = 0;
    size_t end = text.size();
    while (p < end && isBlank(text[p])) ++p;
    while (end > p && isBlank(text[end - 1])) --end;
    const std::string_view t = text.substr(p, end - p);
    const auto digitsFrom = [t](size_t at, int radix) {
        while (at < t.size() && digitValue(t[at], radix) >= 0) ++at;
        return at;
    };
    // "&h" and "&o" must be followed by radix digits up to the end. Another letter after "&" is
    // not a number, and a bare "&h" fails on the decimal path.
    if (t.size() > 2 && t[0] == '&') {
        const int radix = (t[1] == 'h' || t[1] == 'H') ? 16 : (t[1] == 'o' || t[1] == 'O') ? 8 : 0;
        return radix != 0 && digitsFrom(2, radix) == t.size();
    }
    size_t q = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    const size_t whole = digitsFrom(q, 10);
    size_t mantissaDigits = whole - q;
    q = whole;
    if (q < t.size() && t[q] == '.') {
        const size_t fraction = digitsFrom(q + 1, 10);
        mantissaDigits += fraction - q - 1;
        q = fraction;
    }
    if (mantissaDigits == 0) return false;
    if (q < t.size() && (t[q] == 'e' || t[q] == 'E')) {
        size_t e = q + 1;
        if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
        const size_t exponent = digitsFrom(e, 10);
        // Unlike readNumber, an exponent without digits makes the text no number.
        if (exponent == e) return false;
        q = exponent;
    }
    // Trailing characters other than blanks fail the check.
    return q == t.size();
}

std::optional<int32_t> readRoundedInteger(std::string_view text) {
    const auto number = readNumber(text);
    if (!number) return std::nullopt;
    // The default floating-point environment rounds halves to even.
    const double rounded = std::nearbyint(*number);
    // The negated test also rejects a NaN. Halves go to even, so 2.5 gives 2, and 2147483647.5
    // rounds to 2147483648 and is rejected.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;
    return static_cast<int32_t>(rounded);
}

}  // namespace brindlecor
