#include "common/image_file_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace brindlecor::image {

ImageFileRead readImageFile(const std::string& path, size_t limit) {
    ImageFileRead read;
    // A folder opens like a file and then reads as nothing, which would pass for an empty image.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        read.error = "Image file " + path + " is a folder";
        return read;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        const int reason = errno;
        read.error = "Cannot open image file " + path + ": " + std::strerror(reason);
        return read;
    }
    // One byte past the limit is enough to know the file is too long; a larger file is not read whole.
    char buffer[8192];
    while (read.bytes.size() <= limit) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        read.bytes.insert(read.bytes.end(), buffer, buffer + got);
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        const int reason = errno;
        read.error = "Cannot read image file " + path + ": " + std::strerror(reason);
    } else if (read.bytes.size() > limit) {
        read.error = "Image file " + path + " is larger than " + std::to_string(limit) + " bytes";
    }
    if (!read.ok()) read.bytes.clear();
    return read;
}

}  // namespace brindlecor::image
