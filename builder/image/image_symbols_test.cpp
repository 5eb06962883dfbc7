/*
 * Makes an image from hand-written object records and a three-file site, then checks that
 * symbolTable reports each object's name, type word, initial value, direction and secured flag,
 * and each stored file's path and flags. The same table is then matched against the image as
 * readImage decodes it. Every object and file must map to its own index, so the table's order is
 * the image's order, and there must be no disagreements.
 */
#include "builder/image/image_symbols.h"

#include <gtest/gtest.h>

#include "builder/image/make_fixture.h"
#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "symbol_file/symbol_match.h"

namespace brindlecor::builder {
namespace {

using namespace testing;

// word is static text, as the compiler's own words are.
ObjectRecord declared(std::string_view word, ObjectRecord record, uint8_t direction = image::kBidirectional,
                      uint8_t secured = 0) {
    // The record comes by value, so the caller's temporary from objectRecord gets the three fields
    // objectRecord leaves at their defaults and is returned.
    record.typeWord = word;
    record.direction = direction;
    record.secured = secured;
    return record;
}

// Each type with the value the make lays for it, and none where it lays none; every entry of the image
// named by the table, through the rule the emulator uses.
TEST(ImageSymbols, TheTableOfAMakeNamesEveryEntryOfItsImage) {
    MakeFixture f;
    // The trailing spaces are padding that the table drops, so the name expected below is
    // "Kitchen".
    f.maker.settings().deviceName = "Kitchen  ";
    // Each type code appears; "port" (size 0) and "reg" (at 0xFF10, outside the initial RAM)
    // should get no initial value, and "heater", given "3", keeps only its low bit.
    f.objects = {
        declared("dbit", objectRecord("heater", image::kTypeBit, 1, 5, std::string("3"))),
        declared("db", objectRecord("temp", image::kTypeByte, 1, 0x40, uint8_t{25})),
        declared("ds", objectRecord("w", image::kTypeInteger, 2, 0x41, int16_t{0})),
        declared("dw", objectRecord("offset", image::kTypeInteger, 2, 0x43, int16_t{-3}), image::kOutputOnly,
                 255),
        declared("dd", objectRecord("uptime", image::kTypeLong, 4, 0x45, int32_t{-5}), image::kInputOnly),
        declared("dhex", objectRecord("fan", image::kTypeHex, 1, 0x49, uint8_t{0xFF})),
        declared("ds", objectRecord("buf", image::kTypeString, 5, 0x4A, std::string())),
        declared("db", objectRecord("msg", image::kTypeString, 2, 0x4F, std::string("hi"))),
        declared("equ", objectRecord("port", image::kTypeLong, 0, -128), image::kDirectionNone),
        declared("ds", objectRecord("reg", image::kTypeByte, 1, 0xFF10, int16_t{0})),
    };
    // The admin folder's passwordrequired file is not stored itself; it only adds a flag to
    // set.kvi.
    f.site("index.htm", "Temp: ^temp^");
    f.site("admin/passwordrequired", "");
    f.site("admin/set.kvi", "^fan^");
    f.make();
    ASSERT_FALSE(f.maker.log().hasErrors()) << f.view.log;

    const SymbolTable table = symbolTable(f.maker);
    EXPECT_EQ(table.deviceName, "Kitchen");
    // -3 stays negative through the 16-bit cast, "fan"'s 0xFF byte is read unsigned as 255, and
    // "msg" keeps "hi" because its size is 2.
    const std::vector<SymbolValue> initial = {1,  25, 0, -3, -5, 255, std::string(), std::string("hi"),
                                              {}, {}};
    ASSERT_EQ(table.objects.size(), initial.size());
    for (size_t i = 0; i < initial.size(); ++i) {
        const SymbolObject& o = table.objects[i];
        const ObjectRecord& r = f.objects[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(o.name, r.name);
        EXPECT_EQ(o.typeWord, r.typeWord);
        EXPECT_EQ(o.initial, initial[i]);
        EXPECT_EQ(o.direction, r.direction);
        EXPECT_EQ(o.secured, r.secured != 0);
    }
    // The equ name's address of -128, cast to uint16_t, becomes 0xFF80.
    EXPECT_EQ(table.objects[8].address, 0xFF80);

    std::vector<std::string> paths;
    for (const SymbolFile& file : table.files) paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"admin/set.kvi", "index.htm"}));
    EXPECT_EQ(table.files[0].flags, image::kFileFormHandler | image::kFilePasswordRequired);

    const image::ImageContents contents = image::readImage(f.maker.lastImage());
    ASSERT_EQ(contents.problems.size(), 0u);
    const SymbolMatch match = matchSymbols(table, contents);
    // An empty list means no field disagrees between the table and the image's entries.
    EXPECT_EQ(match.disagreements, std::vector<std::string>{});
    for (size_t i = 0; i < match.objects.size(); ++i) EXPECT_EQ(match.objects[i], i);
    for (size_t i = 0; i < match.files.size(); ++i) EXPECT_EQ(match.files[i], i);
    // Without this count, the loop above would also pass on an empty match.
    EXPECT_EQ(match.files.size(), 2u);
}

}  // namespace
}  // namespace brindlecor::builder
