/*
 * Decides whether a make may write an output path and builds the text its messages show: a NUL
 * byte is refused before any source check, and a message shows each NUL as "\0".
 */
#include "builder/files/make_outputs.h"

namespace brindlecor::builder {

OutputRefusal outputRefusal(const std::string& path, const MakeFiles* files) {
    if (path.find('\0') != std::string::npos) return OutputRefusal::NulCharacter;
    // With a null files, only the NUL test applies, so any path without a NUL is allowed.
    if (files && files->hasRead(path)) return OutputRefusal::SourceFile;
    return OutputRefusal::None;
}

std::string shownPath(std::string_view path) {
    std::string shown;
    for (char c : path) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return shown;
}

// The path goes through shownPath, so a refused NUL name prints readably.
std::string writeFailureCause(const std::string& path, const std::error_code& reason) {
    return "cannot write " + shownPath(path) + ": " + reason.message();
}

}  // namespace brindlecor::builder
