#include "server/emulation/object_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "server/emulation/image_fixture.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::ImageFixture;

std::vector<uint8_t> tableImage() {
    return ImageFixture()
        .object("temp", 0x20, 1, 0x21)
        .object("level", 0x22, 2, 0x2A)   // secure
        .object("msg", 0x30, 8, 0xA7)     // output only
        .object("port", 0xFF80, 0, 0x24)  // an equ name, -128
        .file("index.htm", 0x40, "x")
        .bytes();
}

ObjectName named(std::string name, int32_t address, uint8_t type) {
    return {deviceHashOf(name), std::move(name), address, type};
}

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
    EXPECT_EQ(table.find(lowerCase(hashKey(deviceHashOf("level")))), &table.objects()[1]);
    EXPECT_EQ(table.find("LEVEL"), &table.objects()[1]) << "the device lower-cases what it looks up";
    EXPECT_EQ(table.find("index.htm"), nullptr) << "a site file is no object";
    EXPECT_EQ(table.find(""), nullptr);
    EXPECT_EQ(table.find("0x12345678"), nullptr);
}

TEST(ObjectTable, NamesThatDisagreeWithTheImageAreLeftOutAndSaidWhy) {
    Device d;
    ASSERT_FALSE(d.loadImage(tableImage()));
    ObjectTable table(d);
    ObjectName wrongHash = named("level", 0x22, 2);
    wrongHash.hash = deviceHashOf("temp");
    const std::vector<NameDisagreement> said = table.attachNames({
        named("temp", 0x20, 1),
        named("msg", 0x31, 7),    // address differs
        wrongHash,                // the name is not the one hashed
        named("port", -128, 4),   // an equ name's negative address, as the image stores it
        named("ghost", 0x50, 1),  // no such object
        named("level", 0x22, 1),  // type differs
        named("TEMP", 0x20, 1),   // the object has a name already
        named("", 0x20, 1),
    });
    std::vector<std::string> reasons;
    for (const NameDisagreement& n : said) reasons.push_back(n.name.name + ": " + n.reason);
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "msg: the image has address 0x0030 for it, not 0x0031",
                           "level: the name hashes to " + hashKey(deviceHashOf("level")) + ", not " +
                               hashKey(deviceHashOf("temp")),
                           "ghost: the image has no object with the hash " + hashKey(deviceHashOf("ghost")),
                           "level: the image has type Integer for it, not Byte",
                           "TEMP: the object is named temp already",
                           ": the entry has no name",
                       }));
    EXPECT_EQ(keys(table), (std::vector<std::string>{"temp", hashKey(deviceHashOf("level")),
                                                     hashKey(deviceHashOf("msg")), "port"}));
    EXPECT_EQ(table.find("port"), &table.objects()[3]);
    EXPECT_EQ(table.disagreements().size(), said.size());
}

TEST(ObjectTable, ReadAgainWithItsNamesAfterALoad) {
    Device d;
    ASSERT_FALSE(d.loadImage(tableImage()));
    ObjectTable table(d);
    EXPECT_TRUE(table.attachNames({named("temp", 0x20, 1), named("fresh", 0x40, 1)}).size() == 1);
    EXPECT_FALSE(table.refresh()) << "nothing loaded since";

    // The next image moves temp and brings the object that the second name was for.
    ASSERT_FALSE(
        d.loadImage(ImageFixture().object("temp", 0x21, 1, 0x21).object("fresh", 0x40, 1, 0x21).bytes()));
    EXPECT_TRUE(table.refresh());
    EXPECT_EQ(keys(table), (std::vector<std::string>{hashKey(deviceHashOf("temp")), "fresh"}));
    ASSERT_EQ(table.disagreements().size(), 1u);
    EXPECT_EQ(table.disagreements()[0].name.name, "temp");
}

}  // namespace
}  // namespace brindlecor::server
