/*
 * Splits an image's bytes into fixed regions and per-file figures, and compares two such splits.
 * sizedFile classifies one stored file: a page whose text isStoredAnswer accepts and whose header
 * ends within the first 512 bytes is a stored answer, and any other page or form handler has its
 * compiled references counted by listPage. The image-taking imageSize sends each file entry
 * readImage found through sizedFile. The count-taking imageSize derives the regions and sorts the
 * files largest first. compareSizes matches files by hash and returns pointers into both sizes,
 * and sizeFigures renders one line.
 */
#include "common/format/image_size.h"

#include <algorithm>

#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "common/format/page_listing.h"
#include "common/format/stored_answer.h"
#include "common/text/enum_names.h"
#include "common/text/text.h"

namespace brindlecor::image {

namespace {

// The end of a stored answer's header, within the first bytes only, where the builder writes it.
constexpr size_t kLongestHeader = 512;

}  // namespace

long long ImageSize::free() const {
    // Both sides are taken as signed, so an image longer than kMaxImageLength gives a negative
    // count rather than a wrapped one.
    return static_cast<long long>(kMaxImageLength) - static_cast<long long>(total);
}

SizedFile sizedFile(uint32_t hash, uint8_t flags, std::span<const uint8_t> stored) {
    SizedFile file;
    file.hash = hash;
    file.flags = flags;
    file.length = stored.size();
    // A view over the span's bytes, with no copy, so the header and reference checks read the
    // stored data directly.
    const std::string_view text(reinterpret_cast<const char*>(stored.data()), stored.size());
    if ((flags & kFilePage) && http::isStoredAnswer(text)) {
        // Only the first 512 bytes are searched; if the blank line that ends the header lies
        // later, the file is not a stored answer and falls through to reference counting.
        const std::string_view head = text.substr(0, std::min(text.size(), kLongestHeader));
        const size_t end = head.find("\r\n\r\n");
        if (end != std::string_view::npos) {
            file.storedAnswer = true;
            // The search stops at end + 2, just after the last header line's CRLF, so a body that
            // happens to contain the gzip encoding text does not mark the file gzipped.
            file.gzipped = head.substr(0, end + 2).find(http::kGzipEncoding) != std::string_view::npos;
            // A stored answer returns with referenceBytes 0, since its bytes are not parsed as a
            // page.
            return file;
        }
    }
    // Plain files keep referenceBytes 0 even when they hold carets. The callback only supplies
    // empty names, because only the byte count is used.
    if (flags & (kFilePage | kFileFormHandler))
        file.referenceBytes =
            listPage(stored, [](uint8_t, uint16_t, uint8_t) { return std::string(); }).referenceBytes;
    return file;
}

ImageSize imageSize(uint64_t total, size_t objects, std::vector<SizedFile> files) {
    ImageSize size;
    size.total = total;
    // The configuration region runs from the image start up to the RAM image, unused bytes
    // included; in the tests it gives 512, and 768 with the RAM image.
    size.configuration = kRamImageAddress - kImageBase;
    size.ramImage = kRamImageSize;
    size.objectTable = kEntrySize * objects;
    // The extra entry is the terminator: 3 files take 32 bytes.
    size.directory = kEntrySize * (files.size() + 1);
    const uint64_t fixed = size.configuration + size.ramImage + size.objectTable + size.directory;
    // When a cut image is shorter than its fixed regions, the file data is taken as 0 rather than
    // wrapping around.
    size.fileData = total > fixed ? total - fixed : 0;
    // stable_sort keeps files of equal length in the order they arrive, which is directory order
    // when they come from readImage.
    std::stable_sort(files.begin(), files.end(),
                     [](const SizedFile& a, const SizedFile& b) { return a.length > b.length; });
    size.files = std::move(files);
    return size;
}

ImageSize imageSize(std::span<const uint8_t> image, const ImageContents& contents) {
    std::vector<SizedFile> files;
    for (const FileEntry& file : contents.files)
        files.push_back(sizedFile(file.entry.hash, file.entry.flags, fileBytes(image, file)));
    // The total is the file's length, not the terminator's end address. An entry whose data lies
    // outside the file gets an empty span from fileBytes and so counts 0 bytes.
    return imageSize(image.size(), contents.objects.size(), std::move(files));
}

const char* changeName(SizeChange change) {
    return enumName<SizeChange::Disappeared>(change, {"grew", "shrank", "appeared", "disappeared"});
}

std::vector<FileChange> compareSizes(const ImageSize& before, const ImageSize& after) {
    std::vector<FileChange> changes;
    // A linear search, so with duplicate hashes only the first file matches.
    auto find = [](const ImageSize& in, uint32_t hash) -> const SizedFile* {
        for (const SizedFile& file : in.files)
            if (file.hash == hash) return &file;
        return nullptr;
    };
    for (const SizedFile& now : after.files) {
        const SizedFile* was = find(before, now.hash);
        // A file whose length is unchanged gives no change at all.
        if (!was)
            changes.push_back({SizeChange::Appeared, nullptr, &now});
        else if (now.length != was->length)
            changes.push_back({now.length > was->length ? SizeChange::Grew : SizeChange::Shrank, was, &now});
    }
    // Disappeared files are added after all files of the later size, which decides their place
    // among changes of equal size.
    for (const SizedFile& was : before.files)
        if (!find(after, was.hash)) changes.push_back({SizeChange::Disappeared, &was, nullptr});
    // The size of a change: the absolute difference, with an absent side counted as 0, so an
    // appeared or disappeared file weighs its whole length.
    auto delta = [](const FileChange& c) {
        const long long from = c.before ? static_cast<long long>(c.before->length) : 0;
        const long long to = c.after ? static_cast<long long>(c.after->length) : 0;
        return to > from ? to - from : from - to;
    };
    // In the tests the deltas are 300 (appeared), 10 (shrank) and 100 (disappeared), sorted to
    // 300, 100, 10; stable_sort keeps equal deltas in the order they were found.
    std::stable_sort(changes.begin(), changes.end(),
                     [&](const FileChange& a, const FileChange& b) { return delta(a) > delta(b); });
    // The pointers address elements of before.files and after.files, so changing either vector
    // invalidates them.
    return changes;
}

std::string sizeFigures(const ImageSize& size, size_t largestFiles) {
    std::string line = std::to_string(size.total) + " bytes of " + std::to_string(kMaxImageLength);
    const long long left = size.free();
    // A negative free count is shown as "over" with its magnitude.
    line += left < 0 ? " (" + std::to_string(-left) + " over)" : " (" + std::to_string(left) + " free)";
    line += ": configuration " + std::to_string(size.configuration) + ", RAM image " +
            std::to_string(size.ramImage) + ", object table " + std::to_string(size.objectTable) +
            ", directory " + std::to_string(size.directory) + ", file data " + std::to_string(size.fileData);
    // largestFiles is clipped to the files there are, so a large count cannot index past the end.
    const size_t shown = std::min(largestFiles, size.files.size());
    for (size_t i = 0; i < shown; ++i) {
        const SizedFile& file = size.files[i];
        line += (i == 0 ? "; largest files: " : ", ");
        // A file without a known name shows its hash as eight hex digits, e.g. 0x00000004.
        line += file.name.empty() ? prefixedHex(file.hash, 8) : file.name;
        line += " " + std::to_string(file.length);
    }
    return line;
}

}  // namespace brindlecor::image
