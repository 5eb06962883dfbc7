/*
 * Cuts and spells out text before it is echoed in a message. readableDiagnostic spells out control
 * bytes first, so the word and line limits then count the spelled-out bytes; it cuts each
 * space-separated word, then the whole line. quotedExcerpt hex-escapes every non-printable byte
 * instead and cuts to a fixed length.
 */
#include "common/text/echo_text.h"

namespace brindlecor {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 are not controls, so UTF-8 text passes through unchanged.
    return u < 0x20 || u == 0x7F;
}

}  // namespace

void appendHexEscape(std::string& out, char c) {
    const auto u = static_cast<unsigned char>(c);
    out += "\\x";
    // High nibble first: byte 0x1B gives \x1B.
    out += kHexDigits[u >> 4];
    out += kHexDigits[u & 15];
}

std::string echoed(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, limit)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string readableDiagnostic(std::string_view line) {
    const std::string spelled = controlsSpelledOut(line);
    std::string out;
    size_t at = 0;
    while (at < spelled.size()) {
        size_t end = spelled.find(' ', at);
        if (end == std::string::npos) end = spelled.size();
        std::string_view word = std::string_view(spelled).substr(at, end - at);
        // The "; " that joins a message's lines stays after a word that is cut.
        const bool joint = word.size() > kConsoleWordLimit && word.back() == ';';
        // The ';' is taken off before the cut and put back after the mark: 1000 'q' and a ';' give
        // 80 'q', then "... (1000 bytes);".
        if (joint) word.remove_suffix(1);
        out += echoed(word, word.find('/') == std::string_view::npos ? kConsoleWordLimit : kPathEchoLimit);
        if (joint) out += ';';
        // A space goes back only between words, so a leading space gives an empty first word and a
        // trailing space stays.
        if (end < spelled.size()) out += ' ';
        at = end + 1;
    }
    // The whole line is cut again, since many short words can each stay within their own limit.
    return echoed(out, kMaxDiagnosticLength);
}

std::string controlsSpelledOut(std::string_view text) {
    // A text with no control byte comes back as it is, without a copy byte by byte.
    if (findControlCharacter(text) == std::string_view::npos) return std::string(text);
    std::string out;
    for (char c : text) {
        if (!isControl(c)) {
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            appendHexEscape(out, c);
        }
    }
    return out;
}

size_t findControlCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (isControl(text[i])) return i;
    return std::string_view::npos;
}

std::string quotedExcerpt(std::string_view text) {
    std::string out = "\"";
    for (const char c : text.substr(0, kQuotedExcerptLimit)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F)
            out += c;
        else
            appendHexEscape(out, c);
    }
    // A text of exactly kQuotedExcerptLimit bytes gets no "...".
    out += text.size() > kQuotedExcerptLimit ? "\"..." : "\"";
    return out;
}

}  // namespace brindlecor
