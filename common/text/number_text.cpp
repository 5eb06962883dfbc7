#include "common/text/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace brindlecor {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

int digitValue(char c, int radix) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < radix ? v : -1;
}

// Digits in the given radix from the start of text; nullopt once the value needs more than 32 bits.
std::optional<int32_t> readRadix(std::string_view text, int radix) {
    uint64_t value = 0;
    for (char c : text) {
        const int d = digitValue(c, radix);
        if (d < 0) break;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

std::optional<int32_t> readHexInteger(std::string_view text) {
    return readRadix(text, 16);
}

namespace {

// Where the number that starts at text[from] ends, by the one grammar both readers follow: "&H" or "&O"
// and digits of that radix; or [sign] digits [. digits] [e [sign] digits], the exponent taken only when it
// has digits.
struct NumberScan {
    int radix = 10;
    size_t end = 0;
    size_t digits = 0;  // of the radix number, or of the decimal mantissa
};

NumberScan scanNumber(std::string_view text, size_t from) {
    const auto digitsFrom = [text](size_t at, int radix) {
        while (at < text.size() && digitValue(text[at], radix) >= 0) ++at;
        return at;
    };
    NumberScan scan;
    if (from + 1 < text.size() && text[from] == '&') {
        const char kind = text[from + 1];
        scan.radix = (kind == 'h' || kind == 'H') ? 16 : (kind == 'o' || kind == 'O') ? 8 : 10;
        if (scan.radix != 10) {
            scan.end = digitsFrom(from + 2, scan.radix);
            scan.digits = scan.end - from - 2;
            return scan;
        }
    }
    size_t q = from < text.size() && (text[from] == '+' || text[from] == '-') ? from + 1 : from;
    const size_t whole = digitsFrom(q, 10);
    scan.digits = whole - q;
    q = whole;
    if (q < text.size() && text[q] == '.') {
        const size_t fraction = digitsFrom(q + 1, 10);
        scan.digits += fraction - q - 1;
        q = fraction;
    }
    if (scan.digits != 0 && q < text.size() && (text[q] == 'e' || text[q] == 'E')) {
        size_t e = q + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        const size_t exponent = digitsFrom(e, 10);
        if (exponent > e) q = exponent;
    }
    scan.end = q;
    return scan;
}

}  // namespace

std::optional<double> readNumber(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && isBlank(text[p])) ++p;
    const NumberScan scan = scanNumber(text, p);
    if (scan.radix != 10) return readRadix(text.substr(p + 2), scan.radix);
    if (scan.digits == 0) return 0.0;
    // from_chars reads the number without locale surprises (and without accepting "inf", "nan" or "0x"),
    // but takes no "+".
    std::string_view number = text.substr(p, scan.end - p);
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // A tiny number reads as 0; only a huge one is beyond every range.
        if (number.find("e-") != std::string_view::npos || number.find("E-") != std::string_view::npos)
            return 0.0;
        return std::nullopt;
    }
    if (ec != std::errc()) return 0.0;
    return value;
}

bool isNumberText(std::string_view text) {
    size_t p = 0;
    size_t end = text.size();
    while (p < end && isBlank(text[p])) ++p;
    while (end > p && isBlank(text[end - 1])) --end;
    const std::string_view t = text.substr(p, end - p);
    const NumberScan scan = scanNumber(t, 0);
    return scan.digits != 0 && scan.end == t.size();
}

std::optional<int32_t> readRoundedInteger(std::string_view text) {
    const auto number = readNumber(text);
    if (!number) return std::nullopt;
    // The default floating-point environment rounds halves to even.
    const double rounded = std::nearbyint(*number);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;
    return static_cast<int32_t>(rounded);
}

}  // namespace brindlecor
