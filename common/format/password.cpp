/*
 * Builds the fixed-width password and credential fields, and scrambles a password by XORing it
 * with the key byte at each position.
 */
#include "common/format/password.h"

namespace brindlecor {

std::string fixedField(std::string_view text, size_t n) {
    std::string out(text.substr(0, n));
    // Short text is padded with spaces and long text is cut, so the field is always n characters.
    out.resize(n, ' ');
    return out;
}

std::string noPasswordField(size_t n) {
    return std::string(n, kNoPasswordChar);
}

bool isNoPassword(std::string_view field) {
    for (char c : field)
        if (c != kNoPasswordChar) return false;
    return true;
}

bool isAllSpaces(std::string_view field) {
    for (char c : field)
        if (c != ' ') return false;
    return true;
}

std::array<uint8_t, image::kPasswordSize> scramblePassword(std::string_view password) {
    const std::string field = fixedField(password, image::kPasswordSize);
    std::array<uint8_t, image::kPasswordSize> out{};
    const bool none = isNoPassword(field);
    for (size_t i = 0; i < image::kPasswordSize; ++i) {
        const auto c = static_cast<uint8_t>(field[i]);
        // A field of all 255s is stored unchanged. Any other field, padding spaces included, is
        // XORed byte by byte with the key.
        out[i] = none ? c : static_cast<uint8_t>(c ^ static_cast<uint8_t>(kScrambleKey[i]));
    }
    return out;
}

}  // namespace brindlecor
