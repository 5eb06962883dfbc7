// Replacing a file as a whole: the bytes go to a temporary file in the same folder, which is then renamed
// over the old one, so an interrupted or failed write never leaves half a file or loses the old one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brindlecor {

// True when path now holds exactly bytes; on false the old file, if any, is as it was.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

inline bool writeFileAtomically(const std::string& path, std::string_view text) {
    return writeFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace brindlecor
