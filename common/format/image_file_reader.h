// Reading an image file whole, as the download, the inspector and the emulated device take it in: never
// more than a size limit, only a regular file (a folder is no empty image, and a named pipe or a device is
// never waited for), and every refusal is one text that names the file.
#pragma once

#include <cstddef>
#include <string>

#include "common/format/image_layout.h"
#include "common/system/regular_file_reader.h"

namespace brindlecor::image {

using ImageFileRead = RegularFileRead;

// What the tools that show an image (inspect, size) read at most: one longer than the flash is still shown
// with its faults, while a far larger file is no image and is not read whole to find that out.
inline constexpr size_t kLargestImageFileShown = 1 << 20;

// The bytes of the regular file at path, or the refusal: "Image file PATH is a folder", "Image file PATH is
// a named pipe (FIFO), not a regular file" (or a device, a socket), "Cannot open image file PATH: REASON",
// "Image file PATH is larger than LIMIT bytes", "Cannot read image file PATH: REASON".
// An empty file is read as no bytes; whether that is an image is the caller's rule.
inline ImageFileRead readImageFile(const std::string& path, size_t limit = kMaxImageLength) {
    return readRegularFile(path, limit, "image file");
}

}  // namespace brindlecor::image
