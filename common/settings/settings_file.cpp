/*
 * Implements the settings file on POSIX systems: where settings and caches live according to the
 * XDG variables, a whole-file read that refuses anything but a regular file of bounded size, a
 * lock file held with flock from read to rename, and the resolution of a symbolic link to the file
 * it names. SettingsStore takes the lock, then reads, then writes to the resolved target.
 */
#include "common/settings/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/settings/settings_store.h"

namespace brindlecor {

namespace fs = std::filesystem;

std::string settingsFolder() {
    // An empty variable counts as unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
    return ".";
}

std::string cacheFolder() {
    // Only an absolute folder: a relative one would scatter caches over whatever folder a make runs in.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache";
    return {};
}

SettingsFileLock::SettingsFileLock(const std::string& settingsPath) {
    std::error_code ec;
    const fs::path target(settingsPath);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // The lock file sits beside the settings file, its folder made first so that a first save
    // finds somewhere to put it; on failure the errno is kept and held_ stays -1.
    const int fd = ::open((settingsPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    held_ = fd;
    // flock waits until no other process holds the lock; an interrupted wait is started again.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

SettingsFileLock::~SettingsFileLock() {
    // Closing the descriptor releases the flock.
    if (held_ >= 0) ::close(static_cast<int>(held_));
}

SettingsFileRead readSettingsFile(const std::string& path) {
    SettingsFileRead read;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOENT or ENOTDIR mean there is no file: bytes stay empty, nothing is reported and the
        // file may be written.
        if (errno != ENOENT && errno != ENOTDIR)
            read.unreadable = std::string("cannot be read: ") + std::strerror(errno);
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.unreadable = S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file";
        return read;
    }
    // O_NONBLOCK stops a FIFO put here after the stat from holding up the open, and fstat then
    // checks what was opened rather than the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.unreadable = std::string("cannot be read: ") + std::strerror(errno);
        return read;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        read.unreadable = "is not a regular file";
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                read.unreadable = std::string("cannot be read: ") + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            read.bytes.append(buffer, static_cast<size_t>(n));
            // Checked after each append, so a file of exactly kMaxSettingsFileSize bytes is read
            // and one byte more is not.
            if (read.bytes.size() > kMaxSettingsFileSize) {
                read.unreadable = "is larger than " + std::to_string(kMaxSettingsFileSize) + " bytes";
                break;
            }
        }
    }
    ::close(fd);
    // Part of a file is never handed on to be parsed.
    if (read.unreadable) read.bytes.clear();
    return read;
}

std::string settingsWriteTarget(const std::string& path) {
    std::error_code ec;
    // canonical follows every link in the chain; when it fails, the path itself is written.
    if (!fs::is_symlink(path, ec)) return path;
    const fs::path resolved = fs::canonical(path, ec);
    return ec ? path : resolved.string();
}

}  // namespace brindlecor
