/*
 * POSIX forms: paths are made absolute against the working folder, files are known by stat's
 * device and inode number with links followed, and names compare byte for byte.
 */
#include "builder/files/file_identity.h"

#include <sys/stat.h>

#include <filesystem>

namespace brindlecor::builder {

namespace fs = std::filesystem;

std::string absolutePath(std::string_view path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    // When absolute fails, the path is normalised as given; a trailing "/" is then dropped, but a
    // lone "/" stays.
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::optional<std::pair<uint64_t, uint64_t>> fileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::pair<uint64_t, uint64_t>{info.st_dev, info.st_ino};
}

bool sameFileName(std::string_view a, std::string_view b) {
    return a == b;
}

}  // namespace brindlecor::builder
