// What reading source files does alike on every system: where a named path points, the names refused
// before the system sees them, and how a file that could not be read is reported.
#include <cerrno>
#include <system_error>
#include <utility>

#include "builder/files/source_paths.h"

namespace brindlecor::builder {

namespace {

constexpr const char* kNulInName = "its name holds a NUL character";

}  // namespace

std::string resolveNamedPath(const std::string& namingFile, std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty() || isAbsolutePath(path)) return path;
    const size_t slash = namingFile.find_last_of("/\\");
    if (slash == std::string::npos) return path;  // the naming file's folder is the current one
    return namingFile.substr(0, slash + 1) + path;
}

FileRead readSourceFile(const std::string& path, uintmax_t limit) {
    FileRead result;
    if (path.empty()) {
        result.missing = true;
        result.reason = std::generic_category().message(ENOENT);
    } else if (path.find('\0') != std::string::npos) {
        // The system would read the name only up to the NUL, which is another file than the one named.
        result.reason = kNulInName;
    } else {
        result = readSystemFile(path, limit);
    }
    return result;
}

bool folderHoldsFile(const std::string& folder, std::string* why) {
    std::string reason;  // stays empty when nothing is there
    if (folder.find('\0') != std::string::npos)
        reason = kNulInName;
    else if (!folder.empty() && systemFolderHoldsFile(folder, reason))
        return true;
    if (why) *why = std::move(reason);
    return false;
}

FileRead tooBigRead(uintmax_t size) {
    FileRead result;
    result.tooBig = true;
    result.size = size;
    result.reason = "too big";
    return result;
}

std::string tooBigText(const std::string& path, uintmax_t size, uintmax_t limit) {
    return path + " is too big: " + std::to_string(size) + " bytes (at most " + std::to_string(limit) + ")";
}

std::string cannotReadText(const std::string& path, const FileRead& read) {
    return "Cannot read " + path + ": " + read.reason;
}

}  // namespace brindlecor::builder
