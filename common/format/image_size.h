// Where an image's bytes go, for the size report and the refusal of an image that is too big: the regions,
// and every stored file with its bytes, largest first, each page with the share its compiled references take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/format/image_reader.h"

namespace brindlecor::image {

struct SizedFile {
    uint32_t hash = 0;
    uint8_t flags = 0;
    uint64_t length = 0;          // stored bytes
    uint64_t referenceBytes = 0;  // of them, compiled references (pages and form handlers only)
    bool storedAnswer = false;    // a complete HTTP answer (make --http-files)
    bool gzipped = false;         // ... with a gzip body
    std::string name;             // site path where known, else ""
};

struct ImageSize {
    uint64_t total = 0;          // the image's length
    uint64_t configuration = 0;  // the configuration block with the unused bytes up to the RAM image
    uint64_t ramImage = 0;
    uint64_t objectTable = 0;
    uint64_t directory = 0;  // the site directory with its terminator
    uint64_t fileData = 0;
    std::vector<SizedFile> files;  // largest first; equal ones in directory order

    // Bytes left of the 49,152 an image may hold; negative when it is over.
    long long free() const;
};

// One stored file as the size report counts it: whether it is a stored answer, and the reference bytes of a
// page or form handler.
SizedFile sizedFile(uint32_t hash, uint8_t flags, std::span<const uint8_t> stored);

// The regions of an image of `objects` object entries and files, which it sorts largest first.
ImageSize imageSize(uint64_t total, size_t objects, std::vector<SizedFile> files);

// The size of an image file as it stands (a damaged one as far as its entries can be read), given what
// readImage read from it.
ImageSize imageSize(std::span<const uint8_t> image, const ImageContents& contents);

// How one file differs between two images, matched by hash.
enum class SizeChange { Grew, Shrank, Appeared, Disappeared };

struct FileChange {
    SizeChange change;
    const SizedFile* before = nullptr;  // none for a file that appeared
    const SizedFile* after = nullptr;   // none for one that disappeared
};

// "grew", "shrank", "appeared", "disappeared".
const char* changeName(SizeChange change);

// The files that differ in stored bytes, appeared or disappeared, largest change first; pointers into the
// two sizes, which must outlive the result.
std::vector<FileChange> compareSizes(const ImageSize& before, const ImageSize& after);

// One line of figures: the length against 49,152, the regions and the largest files.
std::string sizeFigures(const ImageSize& size, size_t largestFiles = 3);

}  // namespace brindlecor::image
