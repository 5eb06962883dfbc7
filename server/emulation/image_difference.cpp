/*
 * Compares two flash images in two parts. The first part is everything before the object table,
 * which must match byte for byte, plus the object entries, which must match one for one in order.
 * Any mismatch there sets beyondFiles. The second part is the files, which are keyed by name hash
 * and compared by their stored bytes. Changed and newly present hashes are reported first, in
 * ascending hash order because they come from a std::map. Hashes that are gone follow.
 */
#include "server/emulation/image_difference.h"

#include <algorithm>
#include <map>

#include "common/format/image_layout.h"
#include "common/format/image_reader.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

namespace {

// Because emplace never replaces, a hash that appears twice in the directory keeps the bytes of
// its first entry only.
std::map<uint32_t, std::span<const uint8_t>> storedFiles(std::span<const uint8_t> flash,
                                                         const img::ImageContents& contents) {
    std::map<uint32_t, std::span<const uint8_t>> files;
    for (const img::FileEntry& file : contents.files)
        files.emplace(file.entry.hash, img::fileBytes(flash, file));
    return files;
}

bool sameObjects(const img::ImageContents& a, const img::ImageContents& b) {
    // The four-iterator form of std::equal makes tables of different lengths unequal, and the same
    // entries in a different order also count as a difference.
    return std::equal(a.objects.begin(), a.objects.end(), b.objects.begin(), b.objects.end(),
                      [](const img::ObjectEntry& x, const img::ObjectEntry& y) {
                          return x.entry.hash == y.entry.hash && x.entry.address == y.entry.address &&
                                 x.entry.size == y.entry.size && x.entry.flags == y.entry.flags;
                      });
}

}  // namespace

ImageDifference imageDifference(std::span<const uint8_t> before, std::span<const uint8_t> after) {
    ImageDifference difference;
    const img::ImageContents was = img::readImage(before);
    const img::ImageContents is = img::readImage(after);
    // The configuration block and the initial RAM: everything up to the object table.
    const size_t fixed = img::kFirstEntryAddress - img::kImageBase;
    // The length checks come first, so std::equal never reads past a span that is shorter than the
    // fixed part.
    difference.beyondFiles = before.size() < fixed || after.size() < fixed ||
                             !std::equal(before.begin(), before.begin() + fixed, after.begin()) ||
                             !sameObjects(was, is);
    const auto old = storedFiles(before, was);
    const auto now = storedFiles(after, is);
    for (const auto& [hash, bytes] : now) {
        const auto it = old.find(hash);
        if (it == old.end() || !std::equal(bytes.begin(), bytes.end(), it->second.begin(), it->second.end()))
            difference.files.push_back(hash);
    }
    // Removed files go after all changed or added ones, which gives the vector two sorted runs
    // rather than one.
    for (const auto& [hash, bytes] : old)
        if (!now.count(hash)) difference.files.push_back(hash);
    return difference;
}

}  // namespace brindlecor::server
