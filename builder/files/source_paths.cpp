#include "builder/files/source_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace brindlecor::builder {

namespace fs = std::filesystem;

namespace {

// What kind of file a mode is, for a refusal: "a FIFO", "a folder", "a character device", ...
std::string fileKindName(unsigned mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a link";
    return "a special file";
}

// A path that leads to nothing readable; a link to nothing is named as one.
FileRead unreadable(const std::string& path, int error) {
    FileRead result;
    result.missing = error == ENOENT || error == ENOTDIR;
    result.reason = std::generic_category().message(error);
    struct stat link {};
    if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        result.reason = "a link to a missing file (" + fs::read_symlink(path, ec).string() + ")";
    }
    return result;
}

FileRead notRegular(unsigned mode) {
    FileRead result;
    result.reason = fileKindName(mode) + ", not a regular file";
    return result;
}

// The content of an open regular file measured at `size` bytes; what follows the measured size, the file
// grew while being read.
FileRead readOpenFile(int fd, uintmax_t size, uintmax_t limit) {
    std::string content(static_cast<size_t>(size), '\0');
    size_t have = 0;
    char more[4096];
    for (;;) {
        const bool measured = have < content.size();
        const ssize_t got = measured ? ::read(fd, content.data() + have, content.size() - have)
                                     : ::read(fd, more, sizeof more);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            FileRead result;
            // A kernel file that calls itself regular but waits for data, as a message queue does.
            result.reason = errno == EAGAIN
                                ? "reading it would wait: it behaves as a device, not as a regular file"
                                : std::generic_category().message(errno);
            return result;
        }
        if (!measured) content.append(more, static_cast<size_t>(got));
        have += static_cast<size_t>(got);
        if (have > limit) return tooBigRead(have);
    }
    content.resize(have);  // it shrank
    FileRead result;
    result.content = std::move(content);
    return result;
}

}  // namespace

bool isAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// A make reads every file of its site, so this is plain system calls: one stat, then the open and reads.
FileRead readSystemFile(const std::string& path, uintmax_t limit) {
    // What is not a regular file is never opened: opening a FIFO, a serial line or a tape has effects of
    // its own, and reading one may wait for good.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return unreadable(path, errno);
    if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);
    if (static_cast<uintmax_t>(info.st_size) > limit) return tooBigRead(static_cast<uintmax_t>(info.st_size));
    // It may have been replaced since: the descriptor is checked again, and nothing done on it waits.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return unreadable(path, errno);
    FileRead result;
    if (::fstat(fd, &info) != 0) {
        result = unreadable(path, errno);
    } else if (!S_ISREG(info.st_mode)) {
        result = notRegular(info.st_mode);
    } else if (static_cast<uintmax_t>(info.st_size) > limit) {
        result = tooBigRead(static_cast<uintmax_t>(info.st_size));
    } else {
        result = readOpenFile(fd, static_cast<uintmax_t>(info.st_size), limit);
    }
    ::close(fd);
    return result;
}

bool systemFolderHoldsFile(const std::string& folder, std::string& why) {
    auto fail = [&why](std::string reason) {
        why = std::move(reason);
        return false;
    };
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return fail(missing ? std::string() : std::generic_category().message(errno));
    }
    if (!S_ISDIR(info.st_mode)) return fail(fileKindName(info.st_mode) + ", not a folder");
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) return true;
    }
    return fail(ec ? ec.message() : "it holds no regular file");
}

}  // namespace brindlecor::builder
