// What tells one file from another on Windows, as device and inode number do on Linux: the volume's serial
// number and the file index, read from an open handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brindlecor::builder {

// The identity of the file at path (links followed); nothing when it cannot be opened.
std::optional<std::pair<uint64_t, uint64_t>> windowsFileId(const std::string& path);

}  // namespace brindlecor::builder
