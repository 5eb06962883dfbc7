#include "builder/base/source_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace brindlecor::builder {

namespace fs = std::filesystem;

std::string resolveNamedPath(const std::string& namingFile, std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty() || path.front() == '/') return path;
    const size_t slash = namingFile.find_last_of("/\\");
    if (slash == std::string::npos) return path;  // the naming file's folder is the current one
    return namingFile.substr(0, slash + 1) + path;
}

// A make reads every file of its site, so this is plain system calls: one stat, then the reads.
FileRead readSourceFile(const std::string& path, uintmax_t limit) {
    FileRead result;
    struct stat info {};
    // A fifo or a device would block or never end.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return result;
    const auto size = static_cast<uintmax_t>(info.st_size);
    if (size > limit) {
        result.tooBig = true;
        result.size = size;
        return result;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return result;
    // The measured size goes straight into the text; what follows it, the file grew while being read.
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
            ::close(fd);
            return result;
        }
        if (!measured) content.append(more, static_cast<size_t>(got));
        have += static_cast<size_t>(got);
        if (have > limit) {
            ::close(fd);
            result.tooBig = true;
            result.size = have;
            return result;
        }
    }
    ::close(fd);
    content.resize(have);  // it shrank
    result.content = std::move(content);
    return result;
}

std::string tooBigText(const std::string& path, uintmax_t size, uintmax_t limit) {
    return path + " is too big: " + std::to_string(size) + " bytes (at most " + std::to_string(limit) + ")";
}

bool folderHoldsFile(const std::string& folder) {
    std::error_code ec;
    if (folder.empty()) return false;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        std::error_code typeError;
        if (it->is_regular_file(typeError)) return true;
    }
    return false;
}

}  // namespace brindlecor::builder
