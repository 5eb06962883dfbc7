/*
 * Takes the single-instance lock on POSIX with a non-blocking exclusive flock, on a file that is
 * opened or created with owner-only permissions, and picks where that file lives.
 */
#include "builder/system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace brindlecor::builder {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::acquire(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere (EWOULDBLOCK) leaves error empty, so a caller can tell a running
        // instance from a real failure by error().
        error_ = errno == EWOULDBLOCK ? std::string() : "cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A lock already held is let go only after the new one is taken; closing the old descriptor
    // releases its flock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    error_.clear();
    return true;
}

std::string instanceLockPath(const std::string& name) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/" + name + ".lock";
    std::error_code ec;
    std::string folder = std::filesystem::temp_directory_path(ec).string();
    // Falls back to /tmp, where the uid in the name keeps users apart: uid 1000 gives
    // "/tmp/<name>-1000.lock".
    if (ec || folder.empty()) folder = "/tmp";
    return folder + "/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace brindlecor::builder
