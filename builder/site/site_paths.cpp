/*
 * Provides plain string helpers for the site walk, plus a check that a browser can request a file
 * or folder name at all. A name passes only when it is well-formed UTF-8 and no byte from 0x80 up
 * changes under lowerChar. None of these functions keeps state.
 */
#include "builder/site/site_paths.h"

#include "common/text/text.h"

namespace brindlecor::builder {

std::string fileExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view after = name.substr(dot + 1);
    // A dot inside a folder part, as in "a.b/c", gives no extension, because the text after it
    // holds a separator.
    if (after.find_first_of("/:\\") != std::string_view::npos) return {};
    return std::string(after);
}

std::string stripTrailingBackslash(std::string_view path) {
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    return std::string(path);
}

// position is 1-based, so text[position] is the character after it. For "5^^3" and position 2, the
// first caret, this returns the second caret. A position at or past the last character gives "".
std::string nextCharAfter(std::string_view text, int32_t position) {
    if (position < 0 || static_cast<size_t>(position) >= text.size()) return {};
    return std::string(1, text[static_cast<size_t>(position)]);
}

namespace {

// The length of the UTF-8 sequence at the start of text, or 0 when none starts there (overlong forms,
// surrogates and code points beyond U+10FFFF included).
size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // Leads C0 and C1 fall through to the else branch, since they could only start overlong
    // two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs a second byte of A0 or more to exclude overlong three-byte forms, and ED stops
        // at 9F to exclude surrogates.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs 90 or more to exclude overlong four-byte forms, and F4 stops at 8F to stay
        // within U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name counts as invalid, as does any continuation byte
    // outside 80..BF.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

std::string hexByte(unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[byte >> 4], kHex[byte & 15]};
}

}  // namespace

// The UTF-8 pass runs first, so the lower-case message only ever names a name a browser could send
// at all.
std::string browserReachProblem(std::string_view name) {
    for (size_t at = 0; at < name.size();) {
        const size_t length = utf8SequenceLength(name.substr(at));
        if (length == 0) return "its name is not UTF-8, and a browser sends every name in UTF-8";
        at += length;
    }
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const auto lowered = static_cast<unsigned char>(lowerChar(c));
        // Only bytes from 0x80 up are percent-encoded by a browser, so only their change under
        // lower case parts the two hashes.
        if (byte >= 0x80 && lowered != byte) {
            return "its name holds the byte " + hexByte(byte) + ", which the make hashes in lower case as " +
                   hexByte(lowered) + ", while a browser sends it as %" + hexByte(byte) +
                   ", which the device hashes as it stands";
        }
    }
    return {};
}

}  // namespace brindlecor::builder
