/*
 * Turns text paths into std::filesystem paths and back without converting their bytes.
 */
#include "common/system/native_path.h"

namespace brindlecor {

std::filesystem::path nativePath(std::string_view text) {
    return std::filesystem::path(text);
}

std::string pathText(const std::filesystem::path& path) {
    return path.string();
}

}  // namespace brindlecor
