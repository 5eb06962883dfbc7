// Windows: the settings live in %APPDATA%\Brindlecor, the lock is LockFileEx on the lock file, and names
// pass to the system as UTF-16.
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "common/settings/settings_file.h"
#include "common/settings/settings_store.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor {

namespace {

// Reads the variable as UTF-16 and returns it as UTF-8; an unset variable gives empty text.
std::string environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? utf8Text(value) : std::string();
}

// Folders are returned with '/' throughout, as on POSIX.
std::string withSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Makes the folders of path that are missing, from the top down.
void makeFolders(const std::string& folder) {
    // The search starts at index 3 to pass a drive root such as C:/; for C:/Users/a the prefixes
    // C:/Users and then the whole path are created in turn. Failures are ignored, so folders that
    // already exist cost nothing.
    for (size_t at = folder.find_first_of("/\\", 3);; at = folder.find_first_of("/\\", at + 1)) {
        CreateDirectoryW(wideText(folder.substr(0, at)).c_str(), nullptr);
        if (at == std::string::npos) break;
    }
}

// Maps a Windows error code to the errno value of its generic condition, so
// SettingsFileLock::error can go to strerror as on POSIX.
int errnoOf(DWORD error) {
    return std::system_category().default_error_condition(static_cast<int>(error)).value();
}

}  // namespace

std::string settingsFolder() {
    std::string roaming = environment(L"APPDATA");
    if (roaming.empty()) {
        const std::string profile = environment(L"USERPROFILE");
        if (profile.empty()) return ".";
        roaming = profile + "/AppData/Roaming";
    }
    return withSlashes(roaming) + "/Brindlecor";
}

std::string cacheFolder() {
    const std::string local = environment(L"LOCALAPPDATA");
    return local.empty() ? std::string() : withSlashes(local);
}

SettingsFileLock::SettingsFileLock(const std::string& settingsPath) {
    const size_t separator = settingsPath.find_last_of("/\\");
    // separator > 0 skips a path whose only separator is its first character.
    if (separator != std::string::npos && separator > 0) makeFolders(settingsPath.substr(0, separator));
    // OPEN_ALWAYS makes the lock file on first use; sharing read and write lets other processes
    // open it too and wait on the lock.
    const HANDLE file =
        CreateFileW(wideText(settingsPath + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = errnoOf(GetLastError());
        return;
    }
    held_ = reinterpret_cast<std::intptr_t>(file);
    OVERLAPPED whole{};
    // Every process locks the same single byte at offset 0, so that byte stands for the file;
    // without LOCKFILE_FAIL_IMMEDIATELY the call waits until it is granted.
    LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole);
}

SettingsFileLock::~SettingsFileLock() {
    if (held_ != -1) CloseHandle(reinterpret_cast<HANDLE>(held_));  // closing releases the lock
}

SettingsFileRead readSettingsFile(const std::string& path) {
    SettingsFileRead read;
    // A reserved device name would open the device, so it is turned away before any system call.
    if (isWindowsDeviceName(path)) {
        read.unreadable = "is not a regular file";
        return read;
    }
    const std::wstring wide = wideText(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A missing file is no file; any other failure is reported.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const std::error_code error = lastSystemError();
        if (error != std::errc::no_such_file_or_directory)
            read.unreadable = "cannot be read: " + error.message();
        return read;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        read.unreadable = "is a folder";
        return read;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        read.unreadable = "cannot be read: " + lastSystemError().message();
        return read;
    }
    // Only a disk file is read; a pipe or character device is reported as not regular.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        read.unreadable = "is not a regular file";
    } else {
        char buffer[65536];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
                read.unreadable = "cannot be read: " + lastSystemError().message();
                break;
            }
            if (n == 0) break;
            read.bytes.append(buffer, n);
            if (read.bytes.size() > kMaxSettingsFileSize) {
                read.unreadable = "is larger than " + std::to_string(kMaxSettingsFileSize) + " bytes";
                break;
            }
        }
    }
    CloseHandle(file);
    // Part of a file is never handed on to be parsed.
    if (read.unreadable) read.bytes.clear();
    return read;
}

// Rewrites go to the path as given.
std::string settingsWriteTarget(const std::string& path) {
    return path;
}

}  // namespace brindlecor
