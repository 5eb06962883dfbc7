/*
 * Runs imageDifference on one base site (a style sheet, a page and a logo) against variants that
 * each change one thing. Every case checks both the reported hashes and beyondFiles.
 */
#include "server/emulation/image_difference.h"

#include <gtest/gtest.h>

#include "server/emulation/image_fixture.h"

namespace brindlecor::server {
namespace {

using testing::ImageFixture;

// The image as flash holds it after a load: the rest of the 48 KiB erased.
std::vector<uint8_t> flashOf(const ImageFixture& image) {
    std::vector<uint8_t> flash = image.bytes();
    // Both images are padded to the same full length with erased bytes, so the bytes after the
    // file data never differ between before and after.
    flash.resize(image::kMaxImageLength, image::kErased);
    return flash;
}

// The defaults rebuild the base site, so a case passes only the part it changes.
ImageFixture site(const std::string& css, const std::string& page = "<p>^x</p>", char temp = 1) {
    return ImageFixture()
        .ram(0x40, std::string(1, temp))
        .object("temp", 0x40, 1, 0x21)
        .file("ui/kit.css", 0x40, css)
        .file("index.htm", 0x40, page)
        .file("logo.png", 0x00, "PNG");
}

TEST(ImageDifference, FilesAreComparedByTheirBytesWhereverTheyLie) {
    const uint32_t css = static_cast<uint32_t>(calcHASH("ui/kit.css"));
    const uint32_t index = static_cast<uint32_t>(calcHASH("index.htm"));
    // The "an initial value" case changes RAM, which lies in the fixed part, so it expects
    // beyondFiles with no files. The "an object's address" case adds an entry, which shifts every
    // file, yet it still expects no files because their bytes are unchanged.
    const struct {
        const char* name;
        ImageFixture after;
        bool beyondFiles;
        std::vector<uint32_t> files;
    } cases[] = {
        {"the same", site("p{}"), false, {}},
        // A longer style sheet moves every file behind it: they are the same all the same.
        {"a style sheet grew", site("p{color:red}"), false, {css}},
        {"a page", site("p{}", "<p>^y</p>"), false, {index}},
        {"an initial value", site("p{}", "<p>^x</p>", 2), true, {}},
        {"a file went",
         ImageFixture()
             .ram(0x40, "\x01")
             .object("temp", 0x40, 1, 0x21)
             .file("ui/kit.css", 0x40, "p{}")
             .file("index.htm", 0x40, "<p>^x</p>"),
         false,
         {static_cast<uint32_t>(calcHASH("logo.png"))}},
        {"an object's address", site("p{}").object("more", 0x41, 1, 0x21), true, {}},
    };
    for (const auto& c : cases) {
        // Every case is compared against the same base, site("p{}").
        const ImageDifference d = imageDifference(flashOf(site("p{}")), flashOf(c.after));
        EXPECT_EQ(d.files, c.files) << c.name;
        EXPECT_EQ(d.beyondFiles, c.beyondFiles) << c.name;
    }
}

}  // namespace
}  // namespace brindlecor::server
