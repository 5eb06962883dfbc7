/*
 * Tests Device against images built with ImageFixture. It covers lookup over objects and site
 * files as one list, with each file's length, and the size limit of loadImage, which must leave
 * the old flash alone when it refuses. It also checks the change flag and the register effects of
 * ramWrite, the bit area, the countdown, and what a reset takes from flash.
 */
#include "server/emulation/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/format/name_hash.h"
#include "server/emulation/image_fixture.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::ImageFixture;

// Each effect is logged with the register's RAM byte at the moment of the call, which shows
// whether the effect ran before the byte was stored.
struct RecordingEffects : DeviceEffects {
    explicit RecordingEffects(Device& d) : device(d) {}
    void serialOutput(uint8_t byte) override {
        events.push_back("serial " + std::to_string(byte) + " old " + std::to_string(device.ram[0xFF19]));
    }
    void sendOutgoingDatagram() override {
        events.push_back("datagram old " + std::to_string(device.ram[0xFF1E]));
    }
    void resetSerialPort() override { events.push_back("reset serial"); }
    Device& device;
    std::vector<std::string> events;
};

uint32_t hashOf(std::string_view name) {
    return static_cast<uint32_t>(calcHASH(name));
}

TEST(DeviceLookup, SearchesObjectsAndFilesAsOneListAndMeasuresLengths) {
    Device d;
    const auto image = ImageFixture()
                           .object("temp", 0x40, 1, 0x21)
                           .file("index.htm", 0x40, "Temp")
                           .file("logo.gif", 0x00, "GIF89a")
                           .bytes();
    ASSERT_FALSE(d.loadImage(image));
    // The test expects the first file's bytes right behind the table's four 8-byte entries (one
    // object, two files, the terminator), at 0x4520.
    const uint32_t firstFile = 0x4500 + 8 * 4;

    const auto object = d.lookup(hashOf("temp"));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->address, 0x40);
    EXPECT_EQ(object->size, 1);
    EXPECT_EQ(object->flags, 0x21);
    EXPECT_EQ(object->entryAddress, 0x4500);

    const auto page = d.lookup(hashOf("index.htm"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->address, firstFile);
    EXPECT_EQ(page->length, 4u);  // up to the next file
    const auto last = d.lookup(hashOf("logo.gif"));
    ASSERT_TRUE(last);
    // The last file's length runs up to the end address held in the terminator's entry, that is
    // the end of the image.
    EXPECT_EQ(last->length, 6u);  // up to the terminator's end address
    EXPECT_EQ(last->address + last->length, 0x4000 + image.size());

    EXPECT_FALSE(d.lookup(hashOf("missing.htm")));
    EXPECT_FALSE(d.lookup(0xFFFFFFFF)) << "the terminator ends the search and is never found itself";
}

TEST(DeviceLookup, EmptyImageFindsNothingAndFullImageEndsAt0x10000) {
    Device empty;
    ASSERT_FALSE(empty.loadImage({}));
    EXPECT_FALSE(empty.lookup(hashOf("index.htm")));
    // An empty image leaves flash erased, and the test expects the table's first byte to read
    // 0xFF.
    EXPECT_EQ(empty.flash[0x4500], 0xFF);

    // A file that fills the flash to the top: the terminator's end address wraps to 0x0000.
    auto image = ImageFixture().file("big.bin", 0x00, "").bytes();
    const size_t fileStart = image.size();
    // 49,152 bytes is the largest image accepted, so the padded image reaches 0xFFFF.
    image.resize(49152, 0x5A);
    // Zeroing bytes 4 and 5 of the terminator's entry at 0x4508 gives it the end address 0x0000,
    // which must stand for 0x10000 once the padding fills flash.
    image[0x4508 + 4 - 0x4000] = 0x00;
    image[0x4508 + 5 - 0x4000] = 0x00;
    Device full;
    ASSERT_FALSE(full.loadImage(image));
    const auto big = full.lookup(hashOf("big.bin"));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->address, 0x4000 + fileStart);
    EXPECT_EQ(big->address + big->length, 0x10000u);
}

TEST(DeviceLoad, RefusesAnImageOverTheFlashAndKeepsTheOldOne) {
    Device d;
    ASSERT_FALSE(d.loadImage(ImageFixture().object("a", 1, 1, 0x21).bytes()));
    const auto before = d.flash;
    // One byte more than flash holds from 0x4000 to 0xFFFF.
    const std::vector<uint8_t> tooBig(49153, 0);
    const auto refused = d.loadImage(tooBig);
    ASSERT_TRUE(refused);
    // The refusal text names the limit; the flash must be exactly as before.
    EXPECT_NE(refused->find("49152"), std::string::npos);
    EXPECT_EQ(d.flash, before);
}

TEST(DeviceRam, WritesSetTheChangeFlagOnlyOnChangeAndTriggerRegistersFirst) {
    Device d;
    RecordingEffects fx(d);
    d.setEffects(&fx);
    d.ram[0x10] = 5;
    // Storing the byte RAM already holds must leave the change flag clear.
    d.ramWrite(0x10, 5);
    EXPECT_EQ(d.status & kChangeFlag, 0) << "same value: no change";
    d.ramWrite(0x10, 6);
    EXPECT_EQ(d.ram[0x10], 6);
    EXPECT_EQ(d.status & kChangeFlag, kChangeFlag);

    d.ram[0xFF19] = 'A';
    d.ramWrite(0xFF19, 'A');  // goes out even when the register already holds it
    d.ramWrite(0xFF19, 'B');
    d.ramWrite(0xFF1E, 7);
    // 0xFF1D has no effect, so nothing follows the datagram event.
    d.ramWrite(0xFF1D, 7);
    // "old 65" on the second serial event and "old 0" on the datagram show that each effect runs
    // before the new byte is stored.
    EXPECT_EQ(fx.events,
              (std::vector<std::string>{"serial 65 old 65", "serial 66 old 65", "datagram old 0"}));
    EXPECT_EQ(d.ram[0xFF19], 'B');
    EXPECT_EQ(d.ram[0xFF1E], 7);
}

TEST(DeviceRam, BitsLiveInTheBitAreaAndGoThroughRamWrite) {
    Device d;
    d.bitWrite(10, 1);  // bit 2 of 0x2E1
    EXPECT_EQ(d.ram[0x2E1], 0x04);
    EXPECT_EQ(d.bitRead(10), 1);
    EXPECT_EQ(d.bitRead(11), 0);
    EXPECT_EQ(d.status & kChangeFlag, kChangeFlag);
    d.status = 0;
    d.bitWrite(10, 3);  // only bit 0 of the value counts
    // 3 & 1 is 1, the value bit 10 already holds, so nothing changes and the status stays 0.
    EXPECT_EQ(d.status, 0);
    d.bitWrite(10, 2);
    EXPECT_EQ(d.ram[0x2E1], 0x00);
    // Bit 255 is bit 7 of 0x2FF, the last of the 32 bytes of the bit area from 0x2E0.
    d.bitToggle(255);
    EXPECT_EQ(d.ram[0x2FF], 0x80);
    d.bitToggle(255);
    EXPECT_EQ(d.ram[0x2FF], 0x00);
    EXPECT_EQ(d.status & kChangeFlag, kChangeFlag);
}

TEST(DeviceRam, CountdownStopsAtZeroWithoutChangeFlag) {
    Device d;
    // The tick stores the register directly, so no tick may set the change flag, not even the one
    // that reaches 0.
    d.ram[kCountdownRegister] = 2;
    for (int expected : {1, 0, 0}) {
        d.countdownTick();
        EXPECT_EQ(d.ram[kCountdownRegister], expected);
    }
    EXPECT_EQ(d.status, 0);
}

TEST(DeviceReset, TakesInitialRamAndIdentityAndKeepsRamAbove0x2FF) {
    Device d;
    RecordingEffects fx(d);
    d.setEffects(&fx);
    // Initial RAM values at both ends of the reset range 0x000-0x2FF; 0x300 and 0xFFEA are set
    // beforehand to show that a reset keeps them.
    auto image = ImageFixture().ram(0x000, "\x01").ram(0x2FF, "\x02").bytes();
    // The image's first bytes are flash 0x4000, where the device name is read from.
    std::copy_n("Demo", 4, image.begin());
    d.ram[0x000] = 9;
    d.ram[0x300] = 0x33;
    d.ram[0xFFE6] = 0;
    d.ram[0xFFEA] = 0x44;
    ASSERT_FALSE(d.loadImage(image));
    EXPECT_EQ(d.ram[0x000], 1);
    EXPECT_EQ(d.ram[0x2FF], 2);
    EXPECT_EQ(d.ram[0x300], 0x33);
    EXPECT_EQ(d.ram[0xFFEA], 0x44);
    for (int a = 0xFFE6; a <= 0xFFE9; ++a) EXPECT_EQ(d.ram[a], 0xFF) << a;
    // The name is the whole 64-byte field 0x4000-0x403F, so the filler the fixture leaves after
    // "Demo" must be spaces.
    EXPECT_EQ(d.deviceName, "Demo" + std::string(60, ' '));
    // The fixture writes no password, so the field keeps its 0xFF bytes.
    EXPECT_EQ(d.storedPassword[0], 0xFF);
    // loadImage resets once, and the reset reopens the serial port once.
    EXPECT_EQ(fx.events, std::vector<std::string>{"reset serial"});
}

}  // namespace
}  // namespace brindlecor::server
