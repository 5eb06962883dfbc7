// Reading a file whole that the programs take in (an image, a symbol file): never more than a size limit,
// only a regular file (a folder is no empty file, and a named pipe or a device is never waited for), and
// every refusal is one text that names the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlecor {

struct RegularFileRead {
    std::vector<uint8_t> bytes;  // the whole file when it was read
    std::string error;           // why it was not, naming the file; empty when it was
    bool ok() const { return error.empty(); }
};

// The bytes of the regular file at path, or the refusal, with noun the kind of file in lower case ("image
// file"): "Image file PATH is a folder", "Image file PATH is a named pipe (FIFO), not a regular file" (or a
// device, a socket), "Cannot open image file PATH: REASON", "Image file PATH is larger than LIMIT bytes",
// "Cannot read image file PATH: REASON". An empty file is read as no bytes.
RegularFileRead readRegularFile(const std::string& path, size_t limit, std::string_view noun);

}  // namespace brindlecor
