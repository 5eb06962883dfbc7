#include "common/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/atomic_file.h"

namespace brindlecor {

namespace fs = std::filesystem;

namespace {

// Holds the advisory lock of a settings file (a lock file beside it) from the read to the rename of one
// change, so that two processes changing the file at once both keep their change.
class FileLock {
  public:
    explicit FileLock(const std::string& settingsPath) {
        std::error_code ec;
        const fs::path target(settingsPath);
        if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
        fd_ = ::open((settingsPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;  // a folder we cannot write: the write that follows fails, and this tells why
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int error() const { return error_; }

  private:
    int fd_ = -1;
    int error_ = 0;
};

struct FileRead {
    std::string bytes;
    std::optional<std::string> unreadable;  // why the file that is there could not be read
};

// The bytes of the settings file; none when there is no file. Only a regular file is opened, and without
// blocking, so that a FIFO or a device put in its place cannot hold the program up.
FileRead readSettingsFile(const std::string& path) {
    FileRead read;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            read.unreadable = std::string("cannot be read: ") + std::strerror(errno);
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.unreadable = S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file";
        return read;
    }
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
            if (read.bytes.size() > kMaxSettingsFileSize) {
                read.unreadable = "is larger than " + std::to_string(kMaxSettingsFileSize) + " bytes";
                break;
            }
        }
    }
    ::close(fd);
    if (read.unreadable) read.bytes.clear();
    return read;
}

// Where a rewrite goes: through a symbolic link to its target, so that the link stays a link.
std::string writeTarget(const std::string& path) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    const fs::path resolved = fs::canonical(path, ec);
    return ec ? path : resolved.string();
}

}  // namespace

SettingsStore SettingsStore::forApplication(std::string_view application) {
    std::string folder;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = std::string(home) + "/.config";
    } else {
        folder = ".";
    }
    return SettingsStore(folder + "/" + std::string(application) + ".conf");
}

SettingsStore::SettingsStore(std::string filePath) : path_(std::move(filePath)) {
    load();
}

void SettingsStore::load() {
    FileRead read = readSettingsFile(path_);
    unreadable_ = std::move(read.unreadable);
    text_ = SettingsText(read.bytes);
    problems_.clear();
    if (unreadable_) problems_.push_back({std::nullopt, "settings file " + path_ + " " + *unreadable_});
    for (const SettingsLineProblem& line : text_.problems())
        problems_.push_back({line.key, "settings file " + path_ + ", line " + std::to_string(line.line) +
                                           ": " + line.reason});
}

std::string SettingsStore::getSetting(std::string_view key, std::string_view defaultValue) const {
    auto value = text_.value(key);
    return value ? std::move(*value) : std::string(defaultValue);
}

bool SettingsStore::contains(std::string_view key) const {
    return text_.value(key).has_value();
}

std::string SettingsStore::unreadableValue(std::string_view key, std::string_view value,
                                           std::string_view what) const {
    return "the setting " + std::string(key) + " " + quotedExcerpt(value) + " in " + path_ + " is not " +
           std::string(what);
}

bool SettingsStore::mayHide(std::string_view key) const {
    for (const SettingsProblem& problem : problems_)
        if (!problem.key || sameSettingKey(*problem.key, key)) return true;
    return false;
}

bool SettingsStore::saveSetting(std::string_view key, std::string_view value) {
    const FileLock lock(path_);
    load();  // another process of the same program may have written since
    if (refuseUnreadable()) return false;
    text_.set(key, value);
    return store(lock.error());
}

bool SettingsStore::deleteSetting(std::string_view key) {
    const FileLock lock(path_);
    load();
    if (refuseUnreadable()) return false;
    if (!text_.remove(key)) return true;
    return store(lock.error());
}

bool SettingsStore::refuseUnreadable() {
    if (!unreadable_) return false;
    // Writing would lose whatever the file holds; it stays for the user to look at.
    lastError_ = "Cannot write settings file " + path_ + ": it " + *unreadable_ + ", so it is left as it is";
    return true;
}

bool SettingsStore::store(int lockError) {
    const std::string failure = "Cannot write settings file " + path_ + ": ";
    std::error_code error;
    if (!writeFileAtomically(writeTarget(path_), text_.bytes(), error)) {
        const std::string reason = error            ? error.message()
                                   : lockError != 0 ? std::string(std::strerror(lockError))
                                                    : std::string("the file could not be replaced");
        lastError_ = failure + reason;
        return false;
    }
    lastError_.clear();
    return true;
}

}  // namespace brindlecor
