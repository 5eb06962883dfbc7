// Paths held as text (bytes on Linux, UTF-8 on Windows) as std::filesystem takes and gives them. On Windows
// the standard library would read a narrow path in the C locale's code page, not as UTF-8, so every path
// handed to std::filesystem passes through here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlecor {

// The std::filesystem path of a path held as text.
std::filesystem::path nativePath(std::string_view text);
// The text of a std::filesystem path, with "/" as the separator on Windows too.
std::string pathText(const std::filesystem::path& path);

}  // namespace brindlecor
