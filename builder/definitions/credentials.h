// Credentials ("Username:Password") are kept as their Base64 text, standard alphabet with "=" padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/format/image_layout.h"

namespace brindlecor::builder {

// The longest credential whose Base64 text (four characters for every three) fills the 32-character field
// exactly.
inline constexpr size_t kMaxCredentialLength = image::kCredentialSize / 4 * 3;

// The Base64 digit for the low 6 bits of value.
char base64Digit(int32_t value);

// The Base64 text of the bytes; "" for "".
std::string base64Encode(std::string_view text);

// The 32-character field of a credential as the image holds it: its Base64 text cut or space-padded to 32,
// and 32 characters of code 255 (no password) for an empty credential.
std::string credentialField(std::string_view credential);

}  // namespace brindlecor::builder
