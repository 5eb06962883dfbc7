// Windows: the lock file in the user's temporary folder, held with LockFileEx for as long as the process
// runs; the system lets go of it when the process ends, however it ends.
#include <windows.h>

#include "builder/system/instance_lock.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor::builder {

namespace {

// A handle is kept in the int of the lock: handles have 32 significant bits, and sign-extending them back
// is what Windows allows for exactly this.
HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (fd_ != -1) CloseHandle(handleOf(fd_));
}

bool InstanceLock::acquire(const std::string& path) {
    const HANDLE file =
        CreateFileW(wideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = "cannot open " + path + ": " + lastSystemError().message();
        return false;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        const DWORD reason = GetLastError();
        error_ = reason == ERROR_LOCK_VIOLATION
                     ? std::string()
                     : "cannot lock " + path + ": " +
                           std::error_code(static_cast<int>(reason), std::system_category()).message();
        CloseHandle(file);
        return false;
    }
    if (fd_ != -1) CloseHandle(handleOf(fd_));
    fd_ = static_cast<int>(reinterpret_cast<intptr_t>(file));
    error_.clear();
    return true;
}

std::string instanceLockPath(const std::string& name) {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    std::string path = length ? utf8Text(std::wstring_view(folder, length)) : std::string(".\\");
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    return path + name + ".lock";
}

}  // namespace brindlecor::builder
