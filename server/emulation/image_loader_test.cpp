/*
 * Walks an ImageLoader through several situations: no image yet, a missing file, a good image, an
 * oversized image opened directly and by reload, a changed file, and a deleted file. It checks the
 * returned errors, the kept path and the device's flash and RAM at each step.
 */
#include "server/emulation/image_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/emulation/image_fixture.h"

namespace brindlecor::server {
namespace {

namespace fs = std::filesystem;
using brindlecor::testing::ImageFixture;

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ImageLoader, OpensReloadsAndLeavesTheDeviceAloneWhenAFileIsRefused) {
    // The process id keeps the directories of concurrently running test processes apart.
    const fs::path dir = fs::temp_directory_path() / ("image-loader-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "site.kvb").string();
    Device device;
    ImageLoader loader(device);
    EXPECT_FALSE(loader.reload()) << "nothing to reload before an image is opened";
    // A missing file is an error for open, unlike for reload.
    EXPECT_TRUE(loader.open((dir / "none.kvb").string()));
    EXPECT_EQ(loader.path(), "") << "only an image that was loaded is kept";

    writeFile(path, ImageFixture().ram(0x40, "\x19").file("a.htm", 0, "first").text());
    ASSERT_FALSE(loader.open(path));
    EXPECT_EQ(loader.path(), path);
    // The image sets RAM 0x40 to 0x19, so seeing that value shows the open reset RAM from the
    // image.
    EXPECT_EQ(device.ram[0x40], 0x19) << "opening resets";
    const auto first = device.flash;

    // A refused file, by open or by reload, changes neither the device nor the path kept.
    const std::string big = (dir / "big.kvb").string();
    // 49153 is one byte more than 48 KiB (49152), which makes the file too big to load.
    writeFile(big, std::string(49153, 'x'));
    const auto refused = loader.open(big);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find(big), std::string::npos) << *refused;
    EXPECT_EQ(loader.path(), path);
    // The good image's own file is overwritten with oversized bytes, so the reload fails and flash
    // must still equal the first image.
    writeFile(path, std::string(49153, 'x'));
    EXPECT_TRUE(loader.reload());
    EXPECT_EQ(device.flash, first);

    // A reload reads the file as it is now; a file that is gone is no error and changes nothing.
    writeFile(path, ImageFixture().ram(0x40, "\x2A").file("a.htm", 0, "second").text());
    // Clearing the byte first proves that the reload itself restores 0x2A from the new image.
    device.ram[0x40] = 0;
    ASSERT_FALSE(loader.reload());
    EXPECT_NE(device.flash, first);
    EXPECT_EQ(device.ram[0x40], 0x2A);
    const auto second = device.flash;
    fs::remove(path);
    // With the file removed, reload reports nothing, and flash keeps the second image.
    EXPECT_FALSE(loader.reload());
    EXPECT_EQ(device.flash, second);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace brindlecor::server
