// What tells one state of a file from another for the watchers that follow a file being rewritten (the
// image, its symbol file): whether it exists, which file it is, its size and when it was last written.
#pragma once

#include <sys/stat.h>

#include <string>

namespace brindlecor::server {

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path now; one that does not exist (or cannot be looked at) has the empty stamp.
inline FileStamp fileStamp(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace brindlecor::server
