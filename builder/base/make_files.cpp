/*
 * Records the paths a make read, each once and in first-read order with its kind and whether it
 * was found, and the paths it wrote, each once. hasRead tells whether a path names a found file
 * that was read, matched either by normalised absolute text or by device and inode.
 */
#include "builder/base/make_files.h"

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
    // A path recorded again keeps its first kind and index, and found can only go from false to
    // true.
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

bool MakeFiles::hasRead(const std::string& path) const {
    // gathered_ grows with reads_, so each found file read is normalised and stat'ed only once
    // across calls.
    gathered_.resize(reads_.size(), false);
    for (size_t i = 0; i < reads_.size(); ++i) {
        const Read& read = reads_[i];
        if (gathered_[i] || !read.found || read.kind != Kind::File) continue;
        gathered_[i] = true;
        readPaths_.insert(absolutePath(read.path));
        struct stat info {};
        if (::stat(read.path.c_str(), &info) == 0) readFiles_.insert({info.st_dev, info.st_ino});
    }
    if (readPaths_.count(absolutePath(path))) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && readFiles_.count({info.st_dev, info.st_ino});
}

void MakeFiles::clear() {
    reads_.clear();
    index_.clear();
    writes_.clear();
    gathered_.clear();
    readPaths_.clear();
    readFiles_.clear();
}

}  // namespace brindlecor::builder
