// Windows: a path with a drive letter ("C:\site") or a UNC one ("\\host\share") is absolute too; a device
// name (NUL, COM1, CON.txt) or what is no disk file once open is refused, and names pass to the system as
// UTF-16.
#include <windows.h>

#include <cerrno>
#include <system_error>

#include "builder/files/source_paths.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor::builder {

namespace {

int errnoOf(DWORD error) {
    return std::system_category().default_error_condition(static_cast<int>(error)).value();
}

FileRead unreadable(int error) {
    FileRead result;
    result.missing = error == ENOENT || error == ENOTDIR;
    result.reason = std::generic_category().message(error);
    return result;
}

FileRead notRegular(const char* kind) {
    FileRead result;
    result.reason = std::string(kind) + ", not a regular file";
    return result;
}

const char* handleKind(HANDLE file) {
    switch (GetFileType(file)) {
        case FILE_TYPE_DISK:
            return nullptr;
        case FILE_TYPE_PIPE:
            return "a FIFO";
        case FILE_TYPE_CHAR:
            return "a character device";
        default:
            return "a special file";
    }
}

}  // namespace

bool isAbsolutePath(const std::string& path) {
    if (path.empty()) return false;
    if (path.front() == '/') return true;
    const char c = path[0];
    return path.size() >= 2 && path[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

FileRead readSystemFile(const std::string& path, uintmax_t limit) {
    // What is not a disk file is never opened: opening a serial line has effects of its own, and reading
    // a console or a pipe may wait for good.
    if (isWindowsDeviceName(path)) return notRegular("a character device");
    const std::wstring wide = wideText(path);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info))
        return unreadable(errnoOf(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return notRegular("a folder");
    const uintmax_t measured = (uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (measured > limit) return tooBigRead(measured);
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return unreadable(errnoOf(GetLastError()));
    FileRead result;
    if (const char* kind = handleKind(file)) {
        result = notRegular(kind);
    } else {
        // It may have grown since it was measured: what follows is read too, up to the limit.
        std::string content;
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
                result = unreadable(errnoOf(GetLastError()));
                break;
            }
            if (got == 0) {
                result.content = std::move(content);
                break;
            }
            content.append(buffer, got);
            if (content.size() > limit) {
                result = tooBigRead(content.size());
                break;
            }
        }
    }
    CloseHandle(file);
    return result;
}

bool systemFolderHoldsFile(const std::string& folder, std::string& why) {
    auto fail = [&why](std::string reason) {
        why = std::move(reason);
        return false;
    };
    const std::wstring wide = wideText(folder);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int error = errnoOf(GetLastError());
        const bool missing = error == ENOENT || error == ENOTDIR;
        return fail(missing ? std::string() : std::generic_category().message(error));
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail("a regular file, not a folder");
    std::wstring pattern = wide;
    if (pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'/';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((pattern + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return fail(lastSystemError().message());
    bool holds = false;
    do holds = !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (!holds && FindNextFileW(search, &found));
    FindClose(search);
    return holds ? true : fail("it holds no regular file");
}

}  // namespace brindlecor::builder
