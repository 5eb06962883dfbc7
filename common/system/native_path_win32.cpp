/*
 * Gives std::filesystem the UTF-16 form of a UTF-8 path through wideText, and turns paths back
 * with utf8Text, writing each backslash as a forward slash.
 */
#include "common/system/native_path.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor {

std::filesystem::path nativePath(std::string_view text) {
    return std::filesystem::path(wideText(text));
}

std::string pathText(const std::filesystem::path& path) {
    std::string text = utf8Text(path.native());
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

}  // namespace brindlecor
