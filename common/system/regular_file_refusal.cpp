/*
 * Builds the refusal texts that readRegularFile gives; each starts with the noun, its first letter
 * raised to upper case, followed by the path.
 */
#include "common/system/regular_file_refusal.h"

namespace brindlecor {

std::string fileNamed(std::string_view noun, const std::string& path) {
    std::string text(noun);
    // Only an ASCII lower-case first byte is raised: "image file" gives "Image file", while a noun
    // starting with a digit or a byte from 0x80 stays as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + " " + path;
}

std::string notRegularRefusal(std::string_view noun, const std::string& path, std::string_view kind) {
    return fileNamed(noun, path) + " is " + std::string(kind) + ", not a regular file";
}

std::string tooLargeRefusal(std::string_view noun, const std::string& path, size_t limit) {
    return fileNamed(noun, path) + " is larger than " + std::to_string(limit) + " bytes";
}

}  // namespace brindlecor
