/*
 * Finds the running program's folder as UTF-8, or "." when the path cannot be had or holds no
 * separator.
 */
#include <windows.h>

#include "common/text/path_text.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor {

std::string executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return ".";
        // A length equal to the buffer means the path was cut, so the buffer is doubled and the
        // call repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? "." : utf8Text(path.substr(0, separator));
}

}  // namespace brindlecor
