/*
 * Tests readImage against an image assembled byte by byte in the builder's layout. sampleImage
 * fills a buffer with erased bytes, writes the configuration fields and the RAM image, puts four
 * entries through putEntry and then appends the file data. One test checks every decoded field of
 * the intact image. One applies a table of single damages, each to a fresh copy, and checks the
 * place and opening words of the first problem reported. One stretches the image to the full flash
 * length to check that a 0x0000 terminator address ends at 0x10000.
 */
#include "common/format/image_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/format/byte_order.h"
#include "common/format/image_layout.h"
#include "common/format/name_hash.h"

namespace brindlecor::image {
namespace {

using Bytes = std::vector<uint8_t>;

void putEntry(Bytes& b, uint32_t address, uint32_t hash, uint16_t value, uint8_t size, uint8_t flags) {
    uint8_t* p = &b.at(address - kImageBase);
    writeLe32(p, hash);
    writeLe16(p + 4, value);
    p[6] = size;
    p[7] = flags;
}

// The image the builder writes for a Byte object temp at 0x40, a page index.htm and a plain logo.gif, with a
// download password and the access credential set.
Bytes sampleImage() {
    // The page's 7 bytes are this literal plus the 0x00 and 0x98 pushed after the table; the zero
    // byte cannot sit inside a literal that is read up to its first zero.
    const std::string page = "T ^\x83\x40";
    // The buffer spans device addresses 0x4000 to 0x451F: the configuration, the RAM image and the
    // four table entries from 0x4500, all still erased until written.
    Bytes b(0x4520 - kImageBase, kErased);
    // The name is padded to its full 64 characters with spaces, which the reader strips to give
    // "Kitchen".
    std::fill_n(b.begin(), kDeviceNameSize, ' ');
    std::copy_n("Kitchen", 7, b.begin());
    // Only the download password and the access credential are written; the site password and the
    // master credential stay erased, and the test expects them unset.
    std::fill_n(b.begin() + (kDownloadPasswordAddress - kImageBase), kPasswordSize, 0x41);
    const uint8_t ip[] = {192, 168, 0, 200};
    std::copy_n(ip, 4, b.begin() + (kInitialIpAddress - kImageBase));
    b[kPostIrqAddress - kImageBase] = kFlagOff;
    b[kPortInitAddress - kImageBase] = 0x12;
    std::fill_n(b.begin() + (kAccessCredentialAddress - kImageBase), kCredentialSize, 'Y');
    b[kPostIrqMaskAddress - kImageBase] = 0x03;
    // The DHCP byte at 0x4064 is left erased, a value the reader must accept, since the damage
    // test only faults a written 0x12.
    std::fill_n(b.begin() + (kRamImageAddress - kImageBase), kRamImageSize, 0);
    putEntry(b, 0x4500, static_cast<uint32_t>(calcHASH("temp")), 0x40, 1, 0x21);
    // Each file's length comes from the next entry's address: index.htm runs 0x4520 to 0x4527 (7
    // bytes) and logo.gif runs 0x4527 to the terminator's 0x452A (3 bytes).
    putEntry(b, 0x4508, static_cast<uint32_t>(calcHASH("index.htm")), 0x4520, 0, 0x48);
    putEntry(b, 0x4510, static_cast<uint32_t>(calcHASH("logo.gif")), 0x4527, 0, 0x00);
    // Apart from its address, which gives the end of the file data, the terminator is all 0xFF.
    putEntry(b, 0x4518, 0xFFFFFFFF, 0x452A, 0xFF, 0xFF);
    b.insert(b.end(), page.begin(), page.end());
    b.push_back(0);
    b.push_back(0x98);
    b.insert(b.end(), {'G', 'I', 'F'});
    return b;
}

TEST(ImageReader, DecodesEveryPartOfAnImage) {
    const Bytes image = sampleImage();
    const ImageContents c = readImage(image);
    // gtest streams the message only when the check fails, so front() is reached only when
    // problems is not empty.
    EXPECT_TRUE(c.problems.empty()) << c.problems.front().text;
    // 0x52A is the 0x520 bytes up to the data plus 10 bytes of file data.
    EXPECT_EQ(c.length, 0x52Au);
    EXPECT_EQ(c.bytesLeft(), 49152 - 0x52A);
    EXPECT_EQ(c.configuration.deviceName, "Kitchen");
    EXPECT_TRUE(c.configuration.downloadPasswordSet);
    EXPECT_FALSE(c.configuration.sitePasswordSet);
    EXPECT_TRUE(c.configuration.accessCredentialSet);
    EXPECT_FALSE(c.configuration.masterCredentialSet);
    EXPECT_EQ(c.configuration.ip, (std::array<uint8_t, 4>{192, 168, 0, 200}));
    EXPECT_EQ(c.configuration.postIrq, 0x00);
    EXPECT_EQ(c.configuration.portInit, 0x12);
    EXPECT_EQ(c.configuration.postIrqMask, 0x03);
    ASSERT_EQ(c.objects.size(), 1u);
    EXPECT_EQ(c.objects[0].entry.address, 0x40);
    EXPECT_EQ(c.objects[0].entry.flags, 0x21);
    ASSERT_EQ(c.files.size(), 2u);
    EXPECT_EQ(c.files[0].length, 7u);
    EXPECT_EQ(c.files[1].length, 3u);
    EXPECT_EQ(c.files[1].at, 0x4510u);
    EXPECT_EQ(c.terminatorAt, std::optional<uint32_t>(0x4518));
    EXPECT_EQ(c.dataStart, 0x4520u);
    // 10 is the image's end at device address 0x452A minus dataStart 0x4520.
    EXPECT_EQ(c.fileDataSize(), 10u);
    const auto logo = fileBytes(image, c.files[1]);
    EXPECT_EQ(std::string(logo.begin(), logo.end()), "GIF");
}

// A damaged or foreign file: each fault is found and placed, and nothing is read outside the file.
TEST(ImageReader, DamageIsReportedWithItsPlace) {
    // Each address is a device address, 0x4000 plus the buffer index: b[0x150] is 0x4150 and
    // b[0x510] the entry at 0x4510. Cutting at 0x50C splits the entry at 0x4508. Changing the
    // object's flags from 0x21 to 0x25 is read as type code 5. A short file data area is reported
    // at the terminator, whose end address it contradicts.
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        uint32_t address;
        std::string problem;  // the start of the first problem's text
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, 0x4000, "the image ends inside the configuration block"},
        {"cut in the configuration", [](Bytes& b) { b.resize(100); }, 0x4064,
         "the image ends inside the configuration"},
        {"cut before the table", [](Bytes& b) { b.resize(0x300); }, 0x4300,
         "the image ends at 0x4300, before the object table"},
        {"cut in the entries", [](Bytes& b) { b.resize(0x50C); }, 0x4508, "no directory terminator"},
        {"cut in the file data", [](Bytes& b) { b.pop_back(); }, 0x4518,
         "the terminator gives the end address 0x452A, but the image ends at 0x4529"},
        // The file before it then reaches up to that address too.
        {"file address past the end", [](Bytes& b) { putEntry(b, 0x4510, 1, 0x9000, 0, 0); }, 0x4508,
         "the file's data runs past the end of the image at 0x452A"},
        {"file address before the data", [](Bytes& b) { putEntry(b, 0x4510, 1, 0x4400, 0, 0); }, 0x4510,
         "the file's data address 0x4400 lies before the data of the file before it"},
        {"first file elsewhere", [](Bytes& b) { putEntry(b, 0x4508, 2, 0x4521, 0, 0x40); }, 0x4508,
         "the first file's data starts at 0x4521, not at 0x4520"},
        {"object after a file", [](Bytes& b) { putEntry(b, 0x4510, 3, 0x41, 1, 0x21); }, 0x4510,
         "an object entry follows the site directory"},
        {"two equal hashes", [](Bytes& b) { writeLe32(&b[0x510], static_cast<uint32_t>(calcHASH("temp"))); },
         0x4510, "the entry has the hash of the entry at 0x4500"},
        {"unused bytes written", [](Bytes& b) { b[0x150] = 0; }, 0x4150, "the unused bytes 0x40A9-0x41FF"},
        {"DHCP neither on nor off", [](Bytes& b) { b[0x64] = 0x12; }, 0x4064, "the DHCP byte is 0x12"},
        {"unknown file flag", [](Bytes& b) { b[0x517] = 0x01; }, 0x4510, "the file flags 0x01"},
        {"object type 5", [](Bytes& b) { b[0x507] = 0x25; }, 0x4500, "the object type code 5"},
        {"longer than the flash", [](Bytes& b) { b.resize(49153, 0xFF); }, 0x10000,
         "the file is 49153 bytes long"},
        {"no terminator in erased flash", [](Bytes& b) { b.resize(0x518); }, 0x4518,
         "no directory terminator"},
    };
    // Every case damages a new copy of the sample, so each one tests exactly one fault.
    for (const auto& c : cases) {
        Bytes image = sampleImage();
        c.damage(image);
        const ImageContents contents = readImage(image);
        // ASSERT ends the whole test at the first case without problems, which also keeps
        // problems[0] below in range.
        ASSERT_FALSE(contents.problems.empty()) << c.what;
        EXPECT_EQ(contents.problems[0].address, c.address) << c.what << ": " << contents.problems[0].text;
        // Only the start of the text is compared, so the addresses and details that follow it may
        // change freely; substr accepts a count past the end.
        EXPECT_EQ(contents.problems[0].text.substr(0, c.problem.size()), c.problem) << c.what;
    }
}

TEST(ImageReader, AnImageThatFillsTheFlashEndsAt0x10000) {
    Bytes image = sampleImage();
    // 'x' lengthens logo.gif, the last file, up to 49,152 bytes, which ends at device address
    // 0x10000.
    image.resize(kMaxImageLength, 'x');
    // Buffer index 0x51C is the address field of the terminator at 0x4518; 0x0000 must be read as
    // 0x10000, giving a last file of 0x10000 - 0x4527 bytes.
    writeLe16(&image[0x51C], 0x0000);
    const ImageContents c = readImage(image);
    EXPECT_TRUE(c.problems.empty()) << c.problems.front().text;
    EXPECT_EQ(c.endAddress, 0x10000u);
    EXPECT_EQ(c.files[1].length, 0x10000u - 0x4527);
    EXPECT_EQ(c.bytesLeft(), 0);
}

}  // namespace
}  // namespace brindlecor::image
