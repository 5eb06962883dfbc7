// How the system knows a file and spells its path, for telling whether two paths are one file: the absolute
// form of a path, a file's identity, and whether two names are the same name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brindlecor::builder {

// The path absolute and lexically normal, without a trailing separator: the form in which the watch and
// the dependency file name files, and in which two spellings of one path compare equal.
std::string absolutePath(std::string_view path);

// The file at path, links followed, as its device and file number (its volume and file index on Windows);
// nothing when there is no file there.
std::optional<std::pair<uint64_t, uint64_t>> fileIdentity(const std::string& path);

// Whether two names or paths are the same as the file system compares them: byte for byte, and without
// regard to case on Windows.
bool sameFileName(std::string_view a, std::string_view b);

}  // namespace brindlecor::builder
