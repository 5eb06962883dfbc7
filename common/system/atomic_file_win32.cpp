// Windows: the temporary file is created under its name, held open without sharing while it is written
// through to the disk, and then put in the old file's place by ReplaceFileW (which keeps the old file's
// attributes and access rights) or MoveFileExW when there is no old file. Windows has no unnamed files; a
// temporary file that a killed writer left is removed by the next write of the same file, which knows it by
// being able to open it alone.
#include <windows.h>

#include "common/system/atomic_file.h"
#include "common/system/temporary_name.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor {

namespace {

// Random names that are all taken mean something else is wrong; the last failure is reported.
constexpr int kNameAttempts = 16;

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool close() {
        const bool closed = !valid() || CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle_;
};

struct PathParts {
    std::string folder;  // with its separator, empty for the current folder
    std::string name;
};

PathParts splitPath(const std::string& path) {
    const size_t separator = path.find_last_of("/\\:");
    if (separator == std::string::npos) return {"", path};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

// "NAME.XXXXXXXX.part": what temporaryNameFor gives for a file called name. Windows compares names without
// regard to case, and so does this.
bool isTemporaryNameFor(std::wstring_view entry, std::wstring_view name) {
    if (entry.size() != name.size() + 1 + kRandomDigits + kTemporarySuffix.size()) return false;
    if (CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                             static_cast<int>(name.size()), TRUE) != CSTR_EQUAL ||
        entry[name.size()] != L'.')
        return false;
    if (entry.substr(entry.size() - kTemporarySuffix.size()) != L".part") return false;
    for (wchar_t c : entry.substr(name.size() + 1, kRandomDigits))
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    return true;
}

// A writer holds its temporary file open without sharing until it is renamed, so one that can be opened
// alone belongs to a writer that was killed; it goes when the handle closes.
void removeAbandonedTemporaries(const std::string& path) {
    const PathParts parts = splitPath(path);
    const std::wstring folder = wideText(parts.folder);
    const std::wstring name = wideText(parts.name);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + name + L".*.part").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!isTemporaryNameFor(found.cFileName, name)) continue;
        const Handle file(CreateFileW((folder + found.cFileName).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool writeAll(HANDLE file, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return false;
        done += written;
    }
    return true;
}

// Puts the complete temporary file in place of path, in one step either way.
bool replaceWith(const std::wstring& path, const std::wstring& temporary) {
    const DWORD target = GetFileAttributesW(path.c_str());
    if (target != INVALID_FILE_ATTRIBUTES && !(target & FILE_ATTRIBUTE_DIRECTORY) &&
        ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr))
        return true;
    // No old file (or one ReplaceFileW will not take, such as a read-only one): the move says why not.
    return MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::error_code& error,
                         TemporaryFile) {
    error.clear();
    if (path.empty() || isWindowsDeviceName(path)) {
        error = std::make_error_code(path.empty() ? std::errc::no_such_file_or_directory
                                                  : std::errc::invalid_argument);
        return false;
    }
    removeAbandonedTemporaries(path);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::wstring name = wideText(temporaryNameFor(path));
        Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file.valid()) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            error = lastSystemError();
            return false;
        }
        const bool written = writeAll(file.get(), bytes) && FlushFileBuffers(file.get());
        if (!written) error = lastSystemError();
        // A file open without sharing can be neither replaced nor moved, so it is closed first.
        if (!file.close() && written) error = lastSystemError();
        if (!error && replaceWith(wideText(path), name)) return true;
        if (!error) error = lastSystemError();
        DeleteFileW(name.c_str());
        return false;
    }
    error = std::make_error_code(std::errc::file_exists);
    return false;
}

}  // namespace brindlecor
