// The image a device serves, read from its file: opening one puts it in flash and resets the device, and a
// reload reads the same file again. Each returns the error text when the file cannot be loaded; the device
// is then unchanged.
#pragma once

#include <optional>
#include <string>

#include "server/emulation/device.h"

namespace brindlecor::server {

class ImageLoader {
  public:
    explicit ImageLoader(Device& device) : device_(device) {}

    // Reads the image file into flash and resets the device; the error text when the file is missing,
    // unreadable or too big.
    std::optional<std::string> open(const std::string& path);
    // Reads the last opened image again and resets; nothing happens without one, or when its file is gone.
    std::optional<std::string> reload();
    // The last image opened; empty before the first.
    const std::string& path() const { return path_; }

  private:
    Device& device_;
    std::string path_;
};

}  // namespace brindlecor::server
