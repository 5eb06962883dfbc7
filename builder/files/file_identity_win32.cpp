// Windows: paths are made absolute by the system (GetFullPathNameW) and written with "/", a file is known by
// its volume and file index, and names compare without regard to case.
#include <windows.h>

#include <algorithm>

#include "builder/files/file_identity.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor::builder {

std::optional<std::pair<uint64_t, uint64_t>> fileIdentity(const std::string& path) {
    const HANDLE file =
        CreateFileW(wideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known) return std::nullopt;
    return std::pair<uint64_t, uint64_t>{info.dwVolumeSerialNumber,
                                         (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::string absolutePath(std::string_view path) {
    const std::wstring wide = wideText(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            full = wide;
            break;
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    std::string text = utf8Text(full);
    std::replace(text.begin(), text.end(), '\\', '/');
    // "C:/" stays whole: "C:" alone is the drive's current folder.
    while (text.size() > 1 && text.back() == '/' && !(text.size() == 3 && text[1] == ':')) text.pop_back();
    return text;
}

bool sameFileName(std::string_view a, std::string_view b) {
    const std::wstring wa = wideText(a), wb = wideText(b);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace brindlecor::builder
