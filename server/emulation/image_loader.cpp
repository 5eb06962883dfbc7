#include "server/emulation/image_loader.h"

#include <filesystem>
#include <system_error>

namespace brindlecor::server {

std::optional<std::string> ImageLoader::open(const std::string& path) {
    std::string error;
    const auto bytes = Device::readImageFile(path, error);
    if (!bytes) return error;
    if (auto refused = device_.loadImage(*bytes)) return *refused + ": " + path;
    path_ = path;
    return std::nullopt;
}

std::optional<std::string> ImageLoader::reload() {
    std::error_code ec;
    if (path_.empty() || !std::filesystem::exists(path_, ec)) return std::nullopt;
    return open(path_);
}

}  // namespace brindlecor::server
