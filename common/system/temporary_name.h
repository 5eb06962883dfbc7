// The name of the temporary file that replaces a file whole (atomic_file): beside it, with a random part,
// so that writers of one file never share one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlecor {

inline constexpr std::string_view kTemporarySuffix = ".part";
inline constexpr size_t kRandomDigits = 8;

// "PATH.XXXXXXXX.part", with kRandomDigits random lower-case hexadecimal digits.
std::string temporaryNameFor(const std::string& path);

}  // namespace brindlecor
