#include "common/text/text.h"

#include <algorithm>
#include <iterator>

#include "common/text/echo_text.h"

namespace brindlecor {

char lowerChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 32);
    switch (u) {
        case 0x8A:
            return static_cast<char>(0x9A);
        case 0x8C:
            return static_cast<char>(0x9C);
        case 0x8E:
            return static_cast<char>(0x9E);
        case 0x9F:
            return static_cast<char>(0xFF);
        default:
            return c;
    }
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerChar(c);
    return out;
}

std::string trimSpaces(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

namespace {

// The characters of bytes 0x80-0x9F. Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D unassigned; they
// stand for the control characters of the same number, so that every byte has a character of its own.
constexpr char16_t kHighCharacters[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

char16_t windows1252Char(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighCharacters[byte - 0x80] : byte;
}

std::optional<uint8_t> windows1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
    for (uint8_t i = 0; i < 32; ++i)
        if (kHighCharacters[i] == c) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

bool isUnassignedWindows1252(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 && windows1252Char(byte) == byte;
}

namespace {

struct Utf8Char {
    char32_t code;
    size_t length;
};

// The character that starts at `at`; nullopt where no whole character in its shortest form starts there
// (overlong forms would let one character pass for another), or where it is a surrogate or beyond U+10FFFF.
std::optional<Utf8Char> utf8CharAt(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (length > 1 && (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
        return std::nullopt;
    return Utf8Char{c, length};
}

// The Windows-1252 bytes of a UTF-8 text; keepUnassigned takes the control characters that stand for the
// unassigned bytes back to them, where typed text is refused for holding one.
std::optional<std::string> windows1252Of(std::string_view text, bool keepUnassigned) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const std::optional<Utf8Char> c = utf8CharAt(text, i);
        if (!c) return std::nullopt;
        const auto byte = windows1252Byte(c->code);
        if (!byte || (!keepUnassigned && isUnassignedWindows1252(*byte))) return std::nullopt;
        out += static_cast<char>(*byte);
        i += c->length;
    }
    return out;
}

}  // namespace

// Typed text never means the control characters that stand in for the unassigned bytes.
std::optional<std::string> windows1252FromTypedUtf8(std::string_view text) {
    return windows1252Of(text, false);
}

std::optional<std::string> windows1252FromUtf8(std::string_view text) {
    return windows1252Of(text, true);
}

std::string utf8ForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        appendUtf8(out, isUnassignedWindows1252(byte) ? char32_t('?') : windows1252Char(byte));
    }
    return out;
}

std::string decimal(long long value) {
    return std::to_string(value);
}

std::string prefixedHex(uint32_t value, int digits) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    char text[2 + 8];
    char* end = std::end(text);
    char* at = end;
    const int least = std::clamp(digits, 1, 8);
    for (int n = 0; n < least || value != 0; ++n, value >>= 4) *--at = kDigits[value & 0xF];
    *--at = 'x';
    *--at = '0';
    return std::string(at, end);
}

std::string utf8FromWindows1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) appendUtf8(out, windows1252Char(static_cast<uint8_t>(c)));
    return out;
}

std::string escapedForTerminal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // Every code escaped here is below 0x100.
    const auto escape = [&out](uint32_t code) { appendHexEscape(out, static_cast<char>(code)); };
    for (size_t i = 0; i < utf8.size();) {
        const std::optional<Utf8Char> c = utf8CharAt(utf8, i);
        if (!c) {
            escape(static_cast<unsigned char>(utf8[i]));
            ++i;
            continue;
        }
        if (c->code < 0x20 || (c->code >= 0x7F && c->code < 0xA0))
            escape(static_cast<uint32_t>(c->code));
        else
            out.append(utf8.substr(i, c->length));
        i += c->length;
    }
    return out;
}

}  // namespace brindlecor
