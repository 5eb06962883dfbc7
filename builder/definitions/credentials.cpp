/*
 * Encodes credentials as standard Base64 and fits the text into the image's fixed credential
 * field.
 */
#include "builder/definitions/credentials.h"

#include "common/format/image_layout.h"
#include "common/format/password.h"

namespace brindlecor::builder {

char base64Digit(int32_t value) {
    const int32_t v = value & 63;
    if (v < 26) return static_cast<char>('A' + v);
    if (v < 52) return static_cast<char>('a' + v - 26);
    if (v < 62) return static_cast<char>('0' + v - 52);
    return v == 62 ? '+' : '/';
}

std::string base64Encode(std::string_view text) {
    std::string out;
    // Four digits for every started group of three bytes: 4 bytes reserve 8.
    out.reserve((text.size() + 2) / 3 * 4);
    for (size_t i = 0; i < text.size(); i += 3) {
        // Bytes, not signed characters: 8-bit credentials encode like any others.
        auto byteAt = [&](size_t k) -> int32_t {
            return k < text.size() ? static_cast<uint8_t>(text[k]) : 0;
        };
        // Bytes past the end count as 0, so a short last group still yields four digits.
        const int32_t v = byteAt(i) * 65536 + byteAt(i + 1) * 256 + byteAt(i + 2);
        // Each division shifts the next 6-bit group down; base64Digit keeps only the low 6 bits.
        out += base64Digit(v / 262144);
        out += base64Digit(v / 4096);
        out += base64Digit(v / 64);
        out += base64Digit(v);
    }
    // One byte in the last group gives padding 2, two bytes give 1, and those last digits turn to
    // '='.
    const size_t padding = (3 - text.size() % 3) % 3;
    for (size_t k = 0; k < padding; ++k) out[out.size() - 1 - k] = '=';
    return out;
}

std::string credentialField(std::string_view credential) {
    std::string field = fixedField(base64Encode(credential), image::kCredentialSize);
    // Only an all-space field, as from an empty credential, becomes the no-password field.
    return isAllSpaces(field) ? noPasswordField(image::kCredentialSize) : field;
}

}  // namespace brindlecor::builder
