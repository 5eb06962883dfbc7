/*
 * Loads an image file into the device and keeps its path only once the device accepts it. A reload
 * therefore repeats the last successful open, and a failed open leaves both the device and the
 * kept path as they were.
 */
#include "server/emulation/image_loader.h"

#include <filesystem>
#include <system_error>

#include "common/format/image_file_reader.h"

namespace brindlecor::server {

std::optional<std::string> ImageLoader::open(const std::string& path) {
    const image::ImageFileRead read = image::readImageFile(path);
    if (!read.ok()) return read.error;
    // A refusal from the device gets the path appended, so the caller can see which file was
    // refused.
    if (auto refused = device_.loadImage(read.bytes)) return *refused + ": " + path;
    path_ = path;
    return std::nullopt;
}

std::optional<std::string> ImageLoader::reload() {
    std::error_code ec;
    // The error_code keeps exists() from throwing. A file that has vanished yields nullopt and
    // leaves the device as it was.
    if (path_.empty() || !std::filesystem::exists(path_, ec)) return std::nullopt;
    return open(path_);
}

}  // namespace brindlecor::server
