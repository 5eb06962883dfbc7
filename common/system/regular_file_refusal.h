// How readRegularFile words its refusals, alike on every system: each names the kind of file and its path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlecor {

// "Image file PATH" from "image file".
std::string fileNamed(std::string_view noun, const std::string& path);

// "Image file PATH is KIND, not a regular file", kind being what it is ("a named pipe (FIFO)").
std::string notRegularRefusal(std::string_view noun, const std::string& path, std::string_view kind);

// "Image file PATH is larger than LIMIT bytes".
std::string tooLargeRefusal(std::string_view noun, const std::string& path, size_t limit);

}  // namespace brindlecor
