/*
 * Exercises ObjectTable on a four-object image with one page. The tests cover listing and lookups
 * before any names are given, which symbol entries are attached or rejected and why, and how the
 * table is re-read after a new image is loaded.
 */
#include "server/emulation/object_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/text.h"
#include "server/emulation/image_fixture.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::ImageFixture;

// The four objects differ in one property each: temp is plain, level carries the secure flag, msg
// is output only, and port stores the equ value -128 as 0xFF80 with size 0. The single file lets
// the tests show that files never appear among the objects.
std::vector<uint8_t> tableImage() {
    return ImageFixture()
        .object("temp", 0x20, 1, 0x21)
        .object("level", 0x22, 2, 0x2A)   // secure
        .object("msg", 0x30, 8, 0xA7)     // output only
        .object("port", 0xFF80, 0, 0x24)  // an equ name, -128
        .file("index.htm", 0x40, "x")
        .bytes();
}

// The object-entry flag is ORed into the bare type code, giving the same flags byte that
// tableImage writes, so symbolFor masks it back to the type.
SymbolObject named(std::string name, uint16_t address, uint8_t size, uint8_t type) {
    return brindlecor::testing::symbolFor(name, address, size,
                                          static_cast<uint8_t>(type | image::kObjectEntry));
}

// objectKey gives an object's attached name, or its hash key when it has none; the expectations
// below rely on this.
std::vector<std::string> keys(const ObjectTable& table) {
    std::vector<std::string> out;
    for (const DeviceObject& o : table.objects()) out.push_back(objectKey(o));
    return out;
}

TEST(ObjectTable, ListsEveryObjectOfTheImageByHashUntilNamed) {
    Device d;
    ASSERT_FALSE(d.loadImage(tableImage()));
    ObjectTable table(d);
    table.refresh();
    // The image also holds index.htm, yet only the four objects are listed.
    ASSERT_EQ(table.objects().size(), 4u) << "objects only, not the site's files";
    EXPECT_EQ(keys(table)[0], hashKey(deviceHashOf("temp")));
    const DeviceObject& level = table.objects()[1];
    EXPECT_EQ(level.address, 0x22);
    EXPECT_EQ(level.size, 2);
    EXPECT_EQ(level.typeCode(), 2);
    EXPECT_TRUE(level.secured());
    EXPECT_FALSE(level.outputOnly());
    EXPECT_TRUE(table.objects()[2].outputOnly());
    EXPECT_EQ(table.objects()[3].address, 0xFF80);

    // Found by the hash key, and by any name the device would find, with or without names attached.
    EXPECT_EQ(table.find(hashKey(deviceHashOf("level"))), &table.objects()[1]);
    // The lower-cased form of a hash key finds the same object as the original form.
    EXPECT_EQ(table.find(lowerCase(hashKey(deviceHashOf("level")))), &table.objects()[1]);
    // No names are attached yet, so "LEVEL" can only be found through the hash the device computes
    // for it.
    EXPECT_EQ(table.find("LEVEL"), &table.objects()[1]) << "the device lower-cases what it looks up";
    EXPECT_EQ(table.find("index.htm"), nullptr) << "a site file is no object";
    EXPECT_EQ(table.find(""), nullptr);
    // This key is well formed but matches no object, so find returns null instead of trying it as
    // a name.
    EXPECT_EQ(table.find("0x12345678"), nullptr);
}

TEST(ObjectTable, NamesThatDisagreeWithTheImageAreLeftOutAndSaidWhy) {
    Device d;
    ASSERT_FALSE(d.loadImage(tableImage()));
    ObjectTable table(d);
    // This entry carries level's name but temp's hash, so it is checked against temp's address,
    // type and size, and all three differ.
    SymbolObject underTempsHash = named("level", 0x22, 2, 2);
    underTempsHash.hash = deviceHashOf("temp");
    // attachNames is called before any refresh; its refresh() performs the first read, and then
    // the names are matched.
    const std::vector<std::string> said = table.attachNames({
        named("temp", 0x20, 1, 1), named("msg", 0x31, 8, 7),  // address differs
        underTempsHash,                                       // another object's hash
        named("port", 0xFF80, 0, 4),                          // an equ name's value, as the image stores it
        named("ghost", 0x50, 1, 1),                           // no such object
        named("level", 0x22, 1, 1),                           // type and size differ
        named("temp", 0x20, 1, 1),                            // the object has a name already
        named("index.htm", 0x40, 1, 1),                       // a site file is no object
    });
    auto entry = [](const char* name, const char* hashOf) {
        return std::string("object ") + name + " (" + hashKey(deviceHashOf(hashOf)) + ")";
    };
    // One line per rejected entry, in the order given. The first temp entry and the port entry
    // agree and produce no line, and the second temp entry is rejected only because the first one
    // already named that object.
    EXPECT_EQ(said,
              (std::vector<std::string>{
                  entry("msg", "msg") + ": address 0x0031, the image has 0x0030",
                  entry("level", "temp") +
                      ": address 0x0022, the image has 0x0020; type Integer, the image has Byte; size 2, "
                      "the image has 1",
                  entry("ghost", "ghost") + " is not in the image",
                  entry("level", "level") + ": type Byte, the image has Integer; size 1, the image has 2",
                  entry("temp", "temp") + ": an earlier entry of the symbol file names it already",
                  entry("index.htm", "index.htm") + " is not in the image",
              }));
    // Only temp and port end up named; level and msg keep their hash keys because every entry for
    // them disagreed.
    EXPECT_EQ(keys(table), (std::vector<std::string>{"temp", hashKey(deviceHashOf("level")),
                                                     hashKey(deviceHashOf("msg")), "port"}));
    // The attached name port finds the equ object even though its address is stored as 0xFF80.
    EXPECT_EQ(table.find("port"), &table.objects()[3]);
    EXPECT_EQ(table.disagreements(), said);
}

TEST(ObjectTable, ReadAgainWithItsNamesAfterALoad) {
    Device d;
    ASSERT_FALSE(d.loadImage(tableImage()));
    ObjectTable table(d);
    // fresh has no object in the first image, so exactly one line comes back.
    EXPECT_TRUE(table.attachNames({named("temp", 0x20, 1, 1), named("fresh", 0x40, 1, 1)}).size() == 1);
    // attachNames already read this generation, so there is nothing new to read.
    EXPECT_FALSE(table.refresh()) << "nothing loaded since";

    // The next image moves temp and brings the object that the second name was for.
    ASSERT_FALSE(
        d.loadImage(ImageFixture().object("temp", 0x21, 1, 0x21).object("fresh", 0x40, 1, 0x21).bytes()));
    // Loading a new image changes the generation, so this refresh reads again and reattaches the
    // same two names.
    EXPECT_TRUE(table.refresh());
    // temp moved to 0x21 and now disagrees with its symbol at 0x20, so it falls back to its hash
    // key. fresh now has its object and gets its name.
    EXPECT_EQ(keys(table), (std::vector<std::string>{hashKey(deviceHashOf("temp")), "fresh"}));
    ASSERT_EQ(table.disagreements().size(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the single line begins
    // with "object temp ".
    EXPECT_EQ(table.disagreements()[0].rfind("object temp ", 0), 0u);
}

}  // namespace
}  // namespace brindlecor::server
