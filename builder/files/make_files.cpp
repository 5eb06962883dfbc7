#include "builder/files/make_files.h"

#include <algorithm>

namespace brindlecor::builder {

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

// The last name of a path; a "\\" counts as a separator too, which only lets more paths on to the full
// comparison.
std::string_view lastName(std::string_view path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

// By the file: a link, a hard link or any spelling reaches the same file. By the path as well, as the file
// system compares names: a source that was saved anew while the make ran is another file at the same place.
bool MakeFiles::hasRead(const std::string& path) const {
    // Only a file that is there can be written over.
    const auto target = fileIdentity(path);
    if (!target) return false;
    gathered_.resize(reads_.size(), false);
    for (size_t i = 0; i < reads_.size(); ++i) {
        const Read& read = reads_[i];
        if (gathered_[i] || !read.found || read.kind != Kind::File) continue;
        gathered_[i] = true;
        if (const auto id = fileIdentity(read.path)) readFiles_.insert(*id);
    }
    if (readFiles_.count(*target)) return true;
    // Spellings of one path end in the same name; only those are worth making absolute.
    const std::string_view name = lastName(path);
    const std::string absolute = absolutePath(path);
    for (const Read& read : reads_)
        if (read.found && read.kind == Kind::File && sameFileName(lastName(read.path), name) &&
            sameFileName(absolutePath(read.path), absolute))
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
