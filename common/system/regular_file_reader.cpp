#include "common/system/regular_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/system/regular_file_refusal.h"

namespace brindlecor {

namespace {

// The refusal of a file that is not a regular one, or empty for a regular file.
std::string refusalOf(std::string_view noun, const std::string& path, mode_t mode) {
    if (S_ISREG(mode)) return {};
    // A folder would read as nothing and pass for an empty file.
    if (S_ISDIR(mode)) return fileNamed(noun, path) + " is a folder";
    const char* kind = S_ISFIFO(mode)   ? "a named pipe (FIFO)"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something else";
    return notRegularRefusal(noun, path, kind);
}

// Owns the descriptor, so that every way out closes it.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

RegularFileRead readRegularFile(const std::string& path, size_t limit, std::string_view noun) {
    RegularFileRead read;
    const std::string nounText(noun);
    // Anything but a regular file is refused before it is opened: opening a device can have effects of its
    // own, and a named pipe or a device need not ever come to an end that a read could wait for.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        read.error = refusalOf(noun, path, st.st_mode);
        if (!read.ok()) return read;
    }
    // Opening without waiting, and judging what the descriptor holds, so that a pipe swapped in meanwhile
    // cannot stop a server that reloads its image from answering.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        const int reason = errno;
        read.error = "Cannot open " + nounText + " " + path + ": " + std::strerror(reason);
        return read;
    }
    if (::fstat(file.fd, &st) != 0) {
        const int reason = errno;
        read.error = "Cannot read " + nounText + " " + path + ": " + std::strerror(reason);
        return read;
    }
    read.error = refusalOf(noun, path, st.st_mode);
    if (!read.ok()) return read;
    // One byte past the limit is enough to know the file is too long; a larger file is not read whole.
    char buffer[8192];
    while (read.bytes.size() <= limit) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int reason = errno;
            read.error = "Cannot read " + nounText + " " + path + ": " + std::strerror(reason);
            break;
        }
        if (got == 0) break;
        read.bytes.insert(read.bytes.end(), buffer, buffer + got);
    }
    if (read.ok() && read.bytes.size() > limit) read.error = tooLargeRefusal(noun, path, limit);
    if (!read.ok()) read.bytes.clear();
    return read;
}

}  // namespace brindlecor
