// How a source file that could not be read is reported, alike on every system.
#include "builder/files/source_paths.h"

namespace brindlecor::builder {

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
