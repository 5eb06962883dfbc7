// Replacing a file as a whole: the bytes go to a temporary file in the same folder, which is then renamed
// over the old one, so an interrupted or failed write never leaves half a file or loses the old one. Where
// the file system allows it the temporary file has no name until it is complete, so a process killed while
// writing leaves nothing behind; a named one that a killed writer did leave is removed by the next write of
// the same file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlecor {

// True when path now holds exactly bytes; on false the old file, if any, is as it was.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
// The same; on false, error holds the operating system's reason.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::error_code& error);

inline std::span<const uint8_t> byteSpan(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline bool writeFileAtomically(const std::string& path, std::string_view text) {
    return writeFileAtomically(path, byteSpan(text));
}
inline bool writeFileAtomically(const std::string& path, std::string_view text, std::error_code& error) {
    return writeFileAtomically(path, byteSpan(text), error);
}

// How the temporary file comes to be: Unnamed where the file system can (a named one otherwise), Named
// always. Tests choose Named to cover the file systems that have no unnamed files.
enum class TemporaryFile { Unnamed, Named };
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::error_code& error,
                         TemporaryFile temporary);

}  // namespace brindlecor
