/*
 * Tests the size report's parts: a table of stored files run through sizedFile, checking their
 * classification and reference byte counts, and then two sizes built from counts, checked for
 * their regions, their file order, the changes between them in both directions and the formatted
 * line.
 */
#include "common/format/image_size.h"

#include <gtest/gtest.h>

#include <string>

#include "common/format/image_layout.h"

namespace brindlecor::image {
namespace {

using namespace std::string_literals;

// A view into the string's own bytes, so the string must outlive the span.
std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ImageSize, FilesAreToldApartAndTheirReferencesCounted) {
    const std::string gzipAnswer =
        "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\nContent-Length: 3\r\n"
        "Cache-Control: max-age=1\r\nContent-Encoding: gzip\r\n\r\nabc";
    // The expected reference bytes are listPage's counts for each text. The last case starts a
    // stored answer but has no blank line ending the header, so it counts as a plain page.
    const struct {
        std::string name;
        uint8_t flags;
        std::string stored;
        uint64_t referenceBytes;
        bool answer, gzipped;
    } cases[] = {
        {"page with one reference", kFilePage, "Temp: ^\x83\x40\x00\x98 C"s, 5, false, false},
        {"two references, one cut short", kFilePage, "^\x83\x40\x00\x98^^x^\x86\x10"s, 8, false, false},
        {"form handler", kFileFormHandler, "ok ^\x9E\x04\x48\x00"s, 5, false, false},
        {"carets of a plain file are no references", 0, "^\x83\x40\x00\x98"s, 0, false, false},
        {"stored answer, gzipped", kFilePage, gzipAnswer, 0, true, true},
        {"stored answer, plain", kFilePage, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", 0, true, false},
        {"status line without its header's end", kFilePage, "HTTP/1.0 200 OK\r\n", 0, false, false},
    };
    for (const auto& c : cases) {
        // The hash 7 is only carried into the result; sizedFile never reads it.
        const SizedFile f = sizedFile(7, c.flags, bytes(c.stored));
        EXPECT_EQ(f.length, c.stored.size()) << c.name;
        EXPECT_EQ(f.referenceBytes, c.referenceBytes) << c.name;
        EXPECT_EQ(f.storedAnswer, c.answer) << c.name;
        EXPECT_EQ(f.gzipped, c.gzipped) << c.name;
    }
}

TEST(ImageSize, RegionsLargestFirstAndWhatChanged) {
    auto file = [](uint32_t hash, uint64_t length) {
        SizedFile f;
        f.hash = hash;
        f.length = length;
        return f;
    };
    // 0x528 is the fixed 0x500 of configuration and RAM image, plus 8 for one object entry and 32
    // for three files and the terminator, so 157 bytes remain for file data.
    const ImageSize before = imageSize(0x528 + 100 + 50 + 7, 1, {file(1, 100), file(2, 50), file(3, 7)});
    EXPECT_EQ(before.configuration + before.ramImage, 0x500u);
    EXPECT_EQ(before.objectTable, 8u);
    EXPECT_EQ(before.directory, 32u);
    EXPECT_EQ(before.fileData, 157u);
    EXPECT_EQ(before.free(), 49152 - static_cast<long long>(before.total));

    const ImageSize after = imageSize(0x528 + 300 + 40 + 7, 1, {file(3, 7), file(2, 40), file(4, 300)});
    ASSERT_EQ(after.files.size(), 3u);
    // File 4 was passed last but comes first because it is the longest.
    EXPECT_EQ(after.files[0].hash, 4u) << "largest first";
    EXPECT_EQ(after.files[2].hash, 3u);

    const auto changes = compareSizes(before, after);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].change, SizeChange::Appeared);
    EXPECT_EQ(changes[0].after->hash, 4u);
    EXPECT_EQ(changes[1].change, SizeChange::Disappeared);
    EXPECT_EQ(changes[1].before->hash, 1u);
    EXPECT_EQ(changes[2].change, SizeChange::Shrank);
    EXPECT_EQ(changes[2].before->length, 50u);
    EXPECT_EQ(changes[2].after->length, 40u);
    // Swapping the arguments turns file 2's change from 50 to 40 into one from 40 to 50.
    EXPECT_EQ(compareSizes(after, before)[2].change, SizeChange::Grew);

    // 1667 is 0x528 (1320) plus 347 bytes of file data, and 47485 is 49152 minus 1667.
    EXPECT_EQ(
        sizeFigures(after, 2),
        "1667 bytes of 49152 (47485 free): configuration 512, RAM image 768, object table 8, directory 32, "
        "file data 347; largest files: 0x00000004 300, 0x00000002 40");
}

}  // namespace
}  // namespace brindlecor::image
