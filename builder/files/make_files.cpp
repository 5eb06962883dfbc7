#include "builder/files/make_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace brindlecor::builder {

namespace fs = std::filesystem;

std::string absolutePath(std::string_view path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

size_t MakeFiles::record(const std::string& path, Kind kind, bool found) {
    const auto [it, added] = index_.try_emplace(path, reads_.size());
    if (added) {
        reads_.push_back({path, kind, found});
    } else if (found) {
        reads_[it->second].found = true;
    }
    return it->second;
}

void MakeFiles::wroteFile(const std::string& path) {
    if (std::find(writes_.begin(), writes_.end(), path) == writes_.end()) writes_.push_back(path);
}

namespace {

std::string_view lastName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// By the file: a link, a hard link or any spelling reaches the same device and inode. By the path as well:
// a source that was saved anew while the make ran is another inode at the same place.
bool MakeFiles::hasRead(const std::string& path) const {
    // Only a file that is there can be written over.
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return false;
    gathered_.resize(reads_.size(), false);
    for (size_t i = 0; i < reads_.size(); ++i) {
        const Read& read = reads_[i];
        if (gathered_[i] || !read.found || read.kind != Kind::File) continue;
        gathered_[i] = true;
        struct stat info {};
        if (::stat(read.path.c_str(), &info) == 0) readFiles_.insert({info.st_dev, info.st_ino});
    }
    if (readFiles_.count({target.st_dev, target.st_ino})) return true;
    // Spellings of one path end in the same name; only those are worth making absolute.
    const std::string_view name = lastName(path);
    const std::string absolute = absolutePath(path);
    for (const Read& read : reads_)
        if (read.found && read.kind == Kind::File && lastName(read.path) == name &&
            absolutePath(read.path) == absolute)
            return true;
    return false;
}

void MakeFiles::clear() {
    reads_.clear();
    index_.clear();
    writes_.clear();
    gathered_.clear();
    readFiles_.clear();
}

}  // namespace brindlecor::builder
