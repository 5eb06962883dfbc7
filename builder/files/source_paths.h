// Files named by a definitions file: where a named path points, and reading a file whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brindlecor::builder {

// The path as named inside the file at namingFile: "\" is read as "/", an absolute or empty path stays
// as it is, a relative one is taken from the naming file's folder (no further normalisation).
std::string resolveNamedPath(const std::string& namingFile, std::string path);

// What a make reads whole (definitions files, templates, pages and form handlers) is refused by its size
// beyond this, before any of it is read: no such file could ever end up in a 49,152-byte image.
inline constexpr uintmax_t kMaxSourceFileBytes = 16u << 20;

struct FileRead {
    std::optional<std::string> content;  // nothing when missing, not a regular file, unreadable or too big
    bool tooBig = false;
    uintmax_t size = 0;    // the size found, when too big
    bool missing = false;  // nothing is there (a link to nothing included)
    // Why there is no content: "a FIFO, not a regular file", "a folder, not a regular file", "Permission
    // denied", ...
    std::string reason;
};

// The whole content of a readable regular file of at most `limit` bytes. Links are followed; a FIFO, a
// device, a socket or a folder is refused without being opened, and nothing read ever waits.
FileRead readSourceFile(const std::string& path, uintmax_t limit = kMaxSourceFileBytes);
// The refusal of a file of `size` bytes, more than the limit.
FileRead tooBigRead(uintmax_t size);
// "PATH is too big: N bytes (at most LIMIT)".
std::string tooBigText(const std::string& path, uintmax_t size, uintmax_t limit = kMaxSourceFileBytes);
// "Cannot read PATH: REASON" for a read without content.
std::string cannotReadText(const std::string& path, const FileRead& read);

// True when the folder exists and holds at least one regular file; otherwise why, when `why` is given:
// "a FIFO, not a folder", "Permission denied", "it holds no regular file", ..., or "" when nothing is there.
bool folderHoldsFile(const std::string& folder, std::string* why = nullptr);

// What each system does for the functions above (source_paths.cpp, source_paths_win32.cpp); the names that
// reach them are not empty and hold no NUL, at which the system would stop reading them.
// Whether a path is absolute: it starts at "/" (on Windows also at a drive letter, "C:/site").
bool isAbsolutePath(const std::string& path);
FileRead readSystemFile(const std::string& path, uintmax_t limit);
// False with why set as folderHoldsFile says it.
bool systemFolderHoldsFile(const std::string& folder, std::string& why);

}  // namespace brindlecor::builder
