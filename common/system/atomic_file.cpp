#include "common/system/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/system/temporary_name.h"

namespace brindlecor {

namespace {

// Random names that are all taken mean something else is wrong; the last failure is reported.
constexpr int kNameAttempts = 16;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Ctrl+C or a SIGTERM between giving the complete file a name and renaming it would leave that name behind;
// held back for those two calls, the signal ends the program right after them.
class TerminationHeldBack {
  public:
    TerminationHeldBack() {
        sigset_t signals;
        sigemptyset(&signals);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, s);
        pthread_sigmask(SIG_BLOCK, &signals, &previous_);
    }
    ~TerminationHeldBack() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TerminationHeldBack(const TerminationHeldBack&) = delete;
    TerminationHeldBack& operator=(const TerminationHeldBack&) = delete;

  private:
    sigset_t previous_;
};

struct PathParts {
    std::string folder;
    std::string name;
};

PathParts splitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// "NAME.XXXXXXXX.part": what temporaryNameFor gives for a file called name.
bool isTemporaryNameFor(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + 1 + kRandomDigits + kTemporarySuffix.size()) return false;
    if (entry.substr(0, name.size()) != name || entry[name.size()] != '.') return false;
    if (entry.substr(entry.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
    for (char c : entry.substr(name.size() + 1, kRandomDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool sameFile(int fd, const std::string& name) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// The new file takes the permissions of the one it replaces, so that a file a user made private (the
// settings hold the download password) stays private after a rewrite.
void keepPermissions(int fd, const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 0777);
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A writer holds a lock on its temporary file from before the file has a name until it is renamed, so a
// temporary file that can be locked belongs to a writer that was killed.
void removeAbandonedTemporaries(const std::string& path) {
    const PathParts parts = splitPath(path);
    DIR* folder = ::opendir(parts.folder.c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        if (!isTemporaryNameFor(entry->d_name, parts.name)) continue;
        const std::string candidate = parts.folder + "/" + entry->d_name;
        const Descriptor file(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && sameFile(file.get(), candidate))
            ::unlink(candidate.c_str());
    }
    ::closedir(folder);
}

enum class Outcome { Written, Failed, NeedsName };

// The file is written without a name, so a writer killed at any point of it leaves nothing; it gets its
// temporary name only when complete, for the moment it takes to rename it over path.
Outcome writeUnnamed(const std::string& path, std::span<const uint8_t> bytes, std::error_code& error) {
    const Descriptor file(::open(splitPath(path).folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        // Kernels and file systems without unnamed files answer one of these.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Outcome::NeedsName;
        error = lastError();
        return Outcome::Failed;
    }
    ::flock(file.get(), LOCK_EX);
    keepPermissions(file.get(), path);
    if (!writeAll(file.get(), bytes)) {
        error = lastError();
        return Outcome::Failed;
    }
    const TerminationHeldBack heldBack;
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryNameFor(path);
        // Linking through /proc needs no privilege; AT_EMPTY_PATH serves where /proc is not mounted.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            ::linkat(file.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0) {
            if (errno == EEXIST) continue;
            return Outcome::NeedsName;  // the named way writes again and reports what stands in the way
        }
        if (::rename(name.c_str(), path.c_str()) == 0) return Outcome::Written;
        error = lastError();
        ::unlink(name.c_str());
        return Outcome::Failed;
    }
    error = std::make_error_code(std::errc::file_exists);
    return Outcome::Failed;
}

bool writeNamed(const std::string& path, std::span<const uint8_t> bytes, std::error_code& error) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryNameFor(path);
        const Descriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() < 0) {
            if (errno == EEXIST) continue;
            error = lastError();
            return false;
        }
        ::flock(file.get(), LOCK_EX);
        // Between the create and the lock the file looked abandoned, and another writer may have removed it.
        if (!sameFile(file.get(), name)) continue;
        keepPermissions(file.get(), path);
        // Closing a duplicate makes a network file system send what it holds and say whether that failed,
        // while the lock stays with the file until it has been renamed.
        const bool written = writeAll(file.get(), bytes) && ::close(::dup(file.get())) == 0;
        if (written && ::rename(name.c_str(), path.c_str()) == 0) return true;
        error = lastError();
        ::unlink(name.c_str());
        return false;
    }
    error = std::make_error_code(std::errc::file_exists);
    return false;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::error_code& error,
                         TemporaryFile temporary) {
    error.clear();
    if (path.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    removeAbandonedTemporaries(path);
    if (temporary == TemporaryFile::Unnamed) {
        const Outcome outcome = writeUnnamed(path, bytes, error);
        if (outcome != Outcome::NeedsName) return outcome == Outcome::Written;
    }
    return writeNamed(path, bytes, error);
}

}  // namespace brindlecor
