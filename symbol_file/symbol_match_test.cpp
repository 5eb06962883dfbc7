/*
 * Tests matchSymbols with a small image table and a symbol table that agrees with it in every
 * field. Each case changes one side, then checks which image entries are named, the index of the
 * symbol that names each of them, and the disagreement lines in order. The last test checks the
 * symbol file path that symbolFileBeside derives from an image path.
 */
#include "symbol_file/symbol_match.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/format/image_layout.h"
#include "common/format/name_hash.h"
#include "common/text/text.h"

namespace brindlecor {
namespace {

using Named = std::vector<std::optional<size_t>>;

// Gives the same 32-bit hash as the entries of the image and of the symbol file.
uint32_t hashOf(const std::string& name) {
    return static_cast<uint32_t>(calcHASH(name));
}

// "object temp (0x03B5BF26)": how a disagreement names its entry.
std::string entry(const std::string& kind, const std::string& name) {
    // Builds the label the way matchSymbols does, so that the expected lines can be compared
    // exactly.
    return kind + " " + name + " (" + prefixedHex(hashOf(name), 8) + ")";
}

// A table as the builder writes it: a Byte temp, a String msg of 5, a page index.htm behind them.
struct Table {
    // Each entry holds its hash, address, size and flags, where the flags combine kObjectEntry
    // with the type.
    std::vector<image::ObjectEntry> objects = {
        {0x4500, {hashOf("temp"), 0x0020, 1, image::kObjectEntry | image::kTypeByte}},
        {0x4508, {hashOf("msg"), 0x0030, 5, image::kObjectEntry | image::kTypeString}},
    };
    // The page at 0x4520 has a stored length of 100. That length, not the entry's 0, is what a
    // symbol file must agree with.
    std::vector<image::FileEntry> files = {
        {0x4510, {hashOf("index.htm"), 0x4520, 0, image::kFilePage}, 100},
    };
};

SymbolTable symbolsOf() {
    SymbolTable s;
    // Only the address, type and size are compared. The initial value and the type word play no
    // part in matching.
    s.objects = {
        {"temp", hashOf("temp"), image::kTypeByte, "db", 0x0020, 1, 21, image::kBidirectional, false},
        {"msg", hashOf("msg"), image::kTypeString, "db", 0x0030, 5, std::string("hello"),
         image::kBidirectional, false},
    };
    // Flags, address and length are the file fields that matchSymbols compares.
    s.files = {{"index.htm", hashOf("index.htm"), image::kFilePage, 0, 0x4520, 100}};
    return s;
}

TEST(SymbolMatch, AnEntryNamesOnlyWhatItAgreesWith) {
    const struct {
        const char* what;
        std::function<void(SymbolTable&, Table&)> change;
        // One slot for each image entry, in image order, holding the index of the symbol that
        // names it.
        Named objects, files;
        std::vector<std::string> disagreements;
    } cases[] = {
        {"all agree", [](SymbolTable&, Table&) {}, {0, 1}, {0}, {}},
        {"address",
         [](SymbolTable& s, Table&) { s.objects[0].address = 0x21; },
         {std::nullopt, 1},
         {0},
         {entry("object", "temp") + ": address 0x0021, the image has 0x0020"}},
        {"type",
         [](SymbolTable& s, Table&) { s.objects[0].typeCode = image::kTypeHex; },
         {std::nullopt, 1},
         {0},
         {entry("object", "temp") + ": type Hex, the image has Byte"}},
        {"size and address at once",
         [](SymbolTable& s, Table&) {
             // Both differences appear in one line, address before size, in the order matchSymbols
             // compares them and not the order they are set here.
             s.objects[1].size = 6;
             s.objects[1].address = 0x31;
         },
         {0, std::nullopt},
         {0},
         {entry("object", "msg") + ": address 0x0031, the image has 0x0030; size 6, the image has 5"}},
        {"a type the builder never writes",
         [](SymbolTable&, Table& t) { t.objects[0].entry.flags = image::kObjectEntry | image::kTypeUnused5; },
         {std::nullopt, 1},
         {0},
         {entry("object", "temp") + ": type Byte, the image has code 5"}},
        {"object not in the image",
         [](SymbolTable& s, Table&) {
             // The hash of a misspelt name, which the image holds nowhere.
             s.objects[0].name = "tmep";
             s.objects[0].hash = hashOf("tmep");
         },
         {std::nullopt, 1},
         {0},
         {entry("object", "tmep") + " is not in the image"}},
        {"object that is a file in the image",
         [](SymbolTable& s, Table&) {
             // A hash the image holds as a file, so the object symbol is of the wrong kind.
             s.objects[0].name = "index.htm";
             s.objects[0].hash = hashOf("index.htm");
         },
         {std::nullopt, 1},
         {0},
         {entry("object", "index.htm") + " is a file in the image"}},
        {"file flags and length",
         [](SymbolTable& s, Table&) {
             // 0x48 is page 0x40 plus the password bit 0x08, so the flags and the length are both
             // reported.
             s.files[0].flags = image::kFilePage | image::kFilePasswordRequired;
             s.files[0].length = 99;
         },
         {0, 1},
         {std::nullopt},
         {entry("file", "index.htm") + ": flags 0x48, the image has 0x40; length 99, the image has 100"}},
        {"file address",
         [](SymbolTable& s, Table&) { s.files[0].address = 0x4528; },
         {0, 1},
         {std::nullopt},
         {entry("file", "index.htm") + ": address 0x4528, the image has 0x4520"}},
        {"file that is an object in the image",
         [](SymbolTable& s, Table&) {
             // The image holds this hash as an object, which is checked before any file lookup.
             s.files[0].path = "temp";
             s.files[0].hash = hashOf("temp");
         },
         {0, 1},
         {std::nullopt},
         {entry("file", "temp") + " is an object in the image"}},
        {"file not in the image",
         [](SymbolTable& s, Table&) {
             s.files[0].path = "gone.htm";
             s.files[0].hash = hashOf("gone.htm");
         },
         {0, 1},
         {std::nullopt},
         {entry("file", "gone.htm") + " is not in the image"}},
        {"two symbols of one hash: the first names it",
         [](SymbolTable& s, Table&) { s.objects.push_back(s.objects[0]); },
         {0, 1},
         {0},
         {entry("object", "temp") + ": an earlier entry of the symbol file names it already"}},
        {"an image with a hash twice: a lookup stops at the first",
         [](SymbolTable&, Table& t) {
             // A second image entry with temp's hash but a different address. The lookup keeps the
             // first, so temp agrees with index 0, nothing is reported, and the third slot stays
             // empty.
             t.objects.push_back(t.objects[0]);
             t.objects.back().entry.address = 0x40;
         },
         {0, 1, std::nullopt},
         {0},
         {}},
        {"an image entry no symbol names",
         [](SymbolTable& s, Table&) { s.objects.pop_back(); },
         {0, std::nullopt},
         {0},
         {}},
    };
    for (const auto& c : cases) {
        // Fresh tables for each case, so one case's change does not carry over to the next.
        SymbolTable symbols = symbolsOf();
        Table table;
        c.change(symbols, table);
        const SymbolMatch match = matchSymbols(symbols, table.objects, table.files);
        EXPECT_EQ(match.objects, c.objects) << c.what;
        EXPECT_EQ(match.files, c.files) << c.what;
        EXPECT_EQ(match.disagreements, c.disagreements) << c.what;
    }
}

TEST(SymbolTable, SymbolFileBesideTheImage) {
    // A trailing .kvb, in any case, is replaced by .symbols.json, and any other name has
    // .symbols.json appended. A .kvb inside a folder name is left as it is, and a bare ".kvb"
    // keeps its letters.
    const std::pair<const char*, const char*> cases[] = {
        {"demo.kvb", "demo.symbols.json"},
        {"site/Demo.KVB", "site/Demo.symbols.json"},
        {"build/site.img", "build/site.img.symbols.json"},
        {"dir.kvb/image", "dir.kvb/image.symbols.json"},
        {".kvb", ".kvb.symbols.json"},
    };
    for (const auto& [image, symbols] : cases) EXPECT_EQ(symbolFileBeside(image), symbols) << image;
}

}  // namespace
}  // namespace brindlecor
