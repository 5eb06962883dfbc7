/*
 * Tests the symbol file's round trip: symbolFileText writes a table as JSON with one entry to a
 * line, parseSymbolFile reads that text back, and readSymbolFile reads it from disk. The helpers
 * compute each entry's hash from its name, so every table built here passes the reader's hash
 * check. small() is the base table. Its text is checked byte for byte, and then damaged copies of
 * that text are parsed, each expected to fail with one exact message and an empty table. The last
 * test puts the text in a temporary folder to check what the file reader accepts and refuses.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "common/format/image_layout.h"
#include "common/format/name_hash.h"
#include "common/text/text.h"
#include "symbol_file/json/symbol_file_reader.h"
#include "symbol_file/json/symbol_file_text.h"

namespace brindlecor::symbols {
namespace {

// calcHASH's result narrowed to the 32 bits that the hash fields of the symbol entries hold.
uint32_t hashOf(const std::string& name) {
    return static_cast<uint32_t>(calcHASH(name));
}

SymbolObject object(std::string name, uint8_t type, std::string word, uint16_t address, uint8_t size,
                    SymbolValue initial, uint8_t direction = image::kBidirectional, bool secured = false) {
    // The hash is taken while the name is still intact, because the name is moved into the result
    // on the next line.
    const uint32_t hash = hashOf(name);
    return {std::move(name),    hash,      type,   std::move(word), address, size,
            std::move(initial), direction, secured};
}

// Like object(): the hash comes from the path before the path is moved into the result.
SymbolFile file(std::string path, uint8_t flags, uint32_t offset, uint16_t address, uint32_t length) {
    const uint32_t hash = hashOf(path);
    return {std::move(path), hash, flags, offset, address, length};
}

// A Byte, a String, an equ name and a page: the file whose damaged copies the reader must refuse.
SymbolTable small() {
    // temp at 0x20 of size 1 and msg at 0x21 of size 5 sit side by side. port is an equ name with
    // size 0, no initial value and direction none, which the reader requires of every equ name.
    return {"Kitchen",
            {object("temp", image::kTypeByte, "db", 0x20, 1, 21),
             object("msg", image::kTypeString, "db", 0x21, 5, std::string("hello")),
             object("port", image::kTypeLong, "equ", 0xFF80, 0, {}, image::kDirectionNone)},
            {file("index.htm", image::kFilePage, 0, 0x4528, 12)}};
}

TEST(SymbolFile, TextHasOneEntryToALine) {
    // Each entry writes its keys in a fixed order. Addresses and hashes appear twice, once in
    // decimal and once in hex: 0x20 is written as 32 and "0x0020". The file's flags of 64 are
    // kFilePage alone, so page is true and form and protected are false.
    EXPECT_EQ(
        symbolFileText(small()),
        "{\n"
        "  \"format\": \"brindlecor-symbols\",\n"
        "  \"version\": 1,\n"
        "  \"device\": {\"name\": \"Kitchen\"},\n"
        "  \"objects\": [\n"
        "    {\"name\": \"temp\", \"type\": \"Byte\", \"type_code\": 1, \"type_word\": \"db\", \"address\": "
        "32, "
        "\"address_hex\": \"0x0020\", \"size\": 1, \"initial\": 21, \"direction\": \"bidirectional\", "
        "\"secured\": false, \"hash\": 62242598, \"hash_hex\": \"0x03B5BF26\"},\n"
        "    {\"name\": \"msg\", \"type\": \"String\", \"type_code\": 7, \"type_word\": \"db\", \"address\": "
        "33, "
        "\"address_hex\": \"0x0021\", \"size\": 5, \"initial\": \"hello\", \"direction\": \"bidirectional\", "
        "\"secured\": false, \"hash\": 38193028, \"hash_hex\": \"0x0246C784\"},\n"
        "    {\"name\": \"port\", \"type\": \"Long\", \"type_code\": 4, \"type_word\": \"equ\", \"address\": "
        "65408, \"address_hex\": \"0xFF80\", \"size\": 0, \"initial\": null, \"direction\": \"none\", "
        "\"secured\": false, \"hash\": 63208974, \"hash_hex\": \"0x03C47E0E\"}\n"
        "  ],\n"
        "  \"files\": [\n"
        "    {\"path\": \"index.htm\", \"flags\": 64, \"page\": true, \"form\": false, \"protected\": false, "
        "\"offset\": 0, \"length\": 12, \"address\": 17704, \"address_hex\": \"0x4528\", \"hash\": "
        "146741942, "
        "\"hash_hex\": \"0x08BF1AB6\"}\n"
        "  ]\n"
        "}\n");
    // An empty table still writes every top-level key. Each empty list closes right after its "["
    // with no line break.
    EXPECT_EQ(symbolFileText({}),
              "{\n  \"format\": \"brindlecor-symbols\",\n  \"version\": 1,\n  \"device\": {\"name\": \"\"},\n"
              "  \"objects\": [],\n  \"files\": []\n}\n");
}

// Every type, the ends of every range and every byte of the code page come back as they were written.
TEST(SymbolFile, ReadsBackWhatItWrote) {
    // The byte values 1 to 255, 255 characters in all, which exactly fill the largest String (buf,
    // size 255). Byte 0 is covered by nul.
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    SymbolTable table = small();
    // A device name holding bytes above 0x7F, which the writer turns into UTF-8 and the reader
    // must turn back into the same bytes.
    table.deviceName = "Caf\xE9 \x80";
    // The lowest value a Long's initial value can take.
    const auto int32Min = std::numeric_limits<int32_t>::min();
    // One object for each remaining type word, at the ends of the ranges: a bit at address 255,
    // Integer -32768, a Long at the int32 minimum, Hex 255, ds of size 2 read as an Integer, and
    // ds with no initial value at 0xFF10. nul is built from std::string("a\0b", 3) so that it
    // keeps all 3 bytes, where a C string would stop at the NUL.
    table.objects.insert(table.objects.end(),
                         {object("heater", image::kTypeBit, "dbit", 255, 1, 1, image::kInputOnly, true),
                          object("offset", image::kTypeInteger, "dw", 0x22, 2, -32768, image::kOutputOnly),
                          object("uptime", image::kTypeLong, "dd", 0x24, 4, int32Min),
                          object("fan", image::kTypeHex, "dhex", 0x28, 1, 255),
                          object("w", image::kTypeInteger, "ds", 0x29, 2, 0),
                          object("buf", image::kTypeString, "ds", 0x2B, 255, everyByte.substr(0, 255)),
                          object("nul", image::kTypeString, "db", 0x200, 3, std::string("a\0b", 3)),
                          object("reg", image::kTypeByte, "ds", 0xFF10, 1, {}),
                          object("r\xE9gime", image::kTypeByte, "db", 0x2FF, 1, 0)});
    // A path with bytes above 0x7F, carrying both the page and the password flags, with a length
    // of 0.
    table.files.push_back(
        file("admin/\x81"
             "caf\xE9.htm",
             image::kFilePage | image::kFilePasswordRequired, 12, 0x4534, 0));
    // Offset 12 and length 49152: 49152 is the top of the range the reader allows for both fields.
    table.files.push_back(file("set.kvi", image::kFileFormHandler, 12, 0x4534, 49152));
    // The round trip stays in memory. It must give an empty error and a table equal to the one
    // written.
    const SymbolFileRead read = parseSymbolFile(symbolFileText(table), "x.json");
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.table, table);
}

// The text repeated `times` times; 0 gives an empty string.
std::string repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Each damage is found and named with its place; the file is refused whole.
TEST(SymbolFile, RefusesWhatNoMakeWrites) {
    // Every case below starts from this text, which is small() written out.
    const std::string good = symbolFileText(small());
    const uint32_t longHash = hashOf("x" + std::string(30, '\xE9'));
    const std::pair<std::string, std::string> longName = {std::to_string(longHash), prefixedHex(longHash, 8)};
    // The cases follow the order of the reader's checks: JSON syntax, then format, nesting depth,
    // version and device, then each field of the objects and files. The 300-zero number shows that
    // an error quotes only a prefix of a long token, followed by "...". 16 nested lists inside the
    // top object get past the depth check to the version check, while 17 are refused. When `from`
    // is the whole good text, the case replaces all of it.
    const struct {
        std::string from, to;  // the first `from` of the good text replaced
        std::string error;     // after "x.json: "
    } cases[] = {
        {good, "",
         "not JSON: line 1, column 1: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"},
        {"  ]\n}\n", "  ]\n",
         "not JSON: line 13, column 1: syntax error while parsing object - unexpected end "
         "of input; expected '}'"},
        {"\"version\": 1", "\"version\": 1e999", "not JSON: number overflow parsing '1e999'"},
        {"\"version\": 1", "\"version\": 1" + std::string(300, '0') + "e99",
         "not JSON: number overflow parsing '1" + std::string(171, '0') + "..."},
        {good, "[1, 2]", "not a symbol file (no \"format\": \"brindlecor-symbols\")"},
        {"brindlecor-symbols", "other",
         "not a symbol file (its format is \"other\", not \"brindlecor-symbols\")"},
        {"\"version\": 1", "\"x\": " + std::string(17, '[') + std::string(17, ']') + ", \"version\": 1",
         "not a symbol file (its values nest deeper than 16)"},
        {"\"version\": 1", "\"x\": " + std::string(16, '[') + std::string(16, ']') + ", \"version\": 2",
         "version 2 of the symbol file; this program reads version 1"},
        {"\"version\": 1", "\"version\": 2", "version 2 of the symbol file; this program reads version 1"},
        {"\"version\": 1", "\"version\": \"1\"", "version: \"1\" is not a whole number"},
        {"\"device\": {\"name\": \"Kitchen\"}", "\"device\": {\"name\": \"" + std::string(65, 'k') + "\"}",
         "device.name: 65 characters are more than the image holds (64)"},
        {"\"objects\": [", "\"objects\": {}, \"x\": [", "objects: an object is not a list"},
        {"{\"name\": \"temp\"", "[], {\"name\": \"temp\"", "objects[0]: a list is not an object"},
        {"\"name\": \"temp\"", "\"nome\": \"temp\"", "objects[0]: no \"name\""},
        {"\"name\": \"temp\"", "\"name\": 7", "objects[0].name: 7 is not a text"},
        {"\"name\": \"temp\"", "\"name\": \"\"", "objects[0].name: empty"},
        // A name that reads as a hash would shadow the object with that hash.
        {"\"name\": \"temp\"", "\"name\": \"0x03b5bf26\"",
         "objects[0].name: \"0x03b5bf26\" reads as a hash; no name may"},
        {"\"name\": \"temp\"", "\"name\": \"te\\u4E2Dmp\"",
         "objects[0].name: \"te中mp\" holds a character that Windows-1252 has no byte for"},
        {"\"hash\": 62242598", "\"hash\": 62242599",
         "objects[0].hash: 62242599 is not the hash of \"temp\", 62242598 (0x03B5BF26)"},
        {"\"hash\": 62242598", "\"hash\": -1", "objects[0].hash: -1 is not from 0 to 4294967295"},
        // Cut short between characters, never inside one.
        {"\"name\": \"temp\"", "\"name\": \"x" + repeated("\u00E9", 30) + "\"",
         "objects[0].hash: 62242598 is not the hash of \"x" + repeated("\u00E9", 17) + "..., " +
             longName.first + " (" + longName.second + ")"},
        {"\"0x03B5BF26\"", "\"0x03B5BF27\"",
         "objects[0].hash_hex: \"0x03B5BF27\" is not hash 62242598 (0x03B5BF26)"},
        {"\"type_code\": 1", "\"type_code\": 5", "objects[0].type_code: 5 is the code of no type"},
        {"\"type_code\": 1", "\"type_code\": 8", "objects[0].type_code: 8 is not from 0 to 7"},
        {"\"type\": \"Byte\"", "\"type\": \"Hex\"",
         "objects[0].type: \"Hex\" is not \"Byte\" as type_code 1 says"},
        {"\"type_word\": \"db\"", "\"type_word\": \"dq\"", "objects[0].type_word: \"dq\" is no type word"},
        {"\"type_word\": \"db\"", "\"type_word\": \"dw\"", "objects[0].type_word: \"dw\" declares no Byte"},
        {"\"address\": 32", "\"address\": 70000", "objects[0].address: 70000 is not from 0 to 65535"},
        {"\"address\": 32", "\"address\": 32.0", "objects[0].address: 32.0 is not a whole number"},
        {"\"0x0020\"", "\"32\"", "objects[0].address_hex: \"32\" is not address 32 (0x0020)"},
        {"\"size\": 1", "\"size\": 2", "objects[0].size: a Byte has size 1, not 2"},
        {"\"size\": 5", "\"size\": 0", "objects[1].size: a String has size 1 to 255, not 0"},
        {"\"size\": 0", "\"size\": 4", "objects[2].size: an equ name has size 0, not 4"},
        {"\"initial\": 21", "\"initial\": 256", "objects[0].initial: 256 is not from 0 to 255"},
        {"\"initial\": 21", "\"initial\": \"21\"", "objects[0].initial: \"21\" is not a whole number"},
        {"\"initial\": \"hello\"", "\"initial\": \"hello!\"",
         "objects[1].initial: 6 characters are more than a String of 5 holds"},
        {"\"initial\": \"hello\"", "\"initial\": 5", "objects[1].initial: 5 is not a text"},
        {"\"initial\": null", "\"initial\": 0", "objects[2].initial: an equ name has no value, not 0"},
        {"\"direction\": \"bidirectional\"", "\"direction\": \"up\"",
         "objects[0].direction: \"up\" is not input, output, bidirectional or none"},
        {"\"direction\": \"bidirectional\"", "\"direction\": \"none\"",
         "objects[0].direction: \"none\" is for equ names only"},
        {"\"direction\": \"none\"", "\"direction\": \"input\"",
         "objects[2].direction: an equ name has none, not \"input\""},
        {"\"secured\": false", "\"secured\": 0", "objects[0].secured: 0 is not true or false"},
        {"\"path\": \"index.htm\"", "\"path\": \"msg\", \"x\": \"index.htm\"",
         "files[0].hash: 146741942 is not the hash of \"msg\", 38193028 (0x0246C784)"},
        {"\"flags\": 64", "\"flags\": 96", "files[0].flags: 96 has bits that no file flag uses"},
        {"\"page\": true", "\"page\": false", "files[0].page: false is not true as flags 64 says"},
        {"\"offset\": 0", "\"offset\": 49153", "files[0].offset: 49153 is not from 0 to 49152"},
        {"\"length\": 12", "\"length\": -12", "files[0].length: -12 is not from 0 to 49152"},
        {"\"address\": 17704", "\"address\": 65536", "files[0].address: 65536 is not from 0 to 65535"},
    };
    // Each case damages a fresh copy of the good text, so the cases cannot affect one another.
    for (const auto& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        // If the writer stops producing `from`, this stops the case loudly rather than letting it
        // test the undamaged text.
        ASSERT_NE(at, std::string::npos) << c.from;
        // Only the first occurrence is replaced. "\"size\": 0" therefore reaches port, the only
        // entry of size 0, and "\"address\": 32" reaches temp rather than the file.
        text.replace(at, c.from.size(), c.to);
        const SymbolFileRead read = parseSymbolFile(text, "x.json");
        EXPECT_EQ(read.error, "x.json: " + c.error) << c.from << " -> " << c.to;
        // Refused whole: the entries before the damaged one do not survive into the table either.
        EXPECT_EQ(read.table, SymbolTable{}) << c.from;
    }

    // One hash space: no two entries of either list share a hash.
    SymbolTable twice = small();
    // A file named temp shares object temp's hash. Objects and files form one hash space, so the
    // reader refuses the later entry and names the entry that holds the hash first.
    twice.files.push_back(file("temp", 0, 12, 0x4534, 0));
    EXPECT_EQ(parseSymbolFile(symbolFileText(twice), "x.json").error,
              "x.json: files[1].hash: 0x03B5BF26 is the hash of objects[0] as well");
}

TEST(SymbolFile, ReadsOnlyARegularFile) {
    // The folder is named after the process id, so runs of the test at the same time use separate
    // folders.
    const auto dir = std::filesystem::temp_directory_path() / ("symbol-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "s.json").string();
    // The temporary ofstream is flushed and closed at the end of this statement, before the file
    // is read.
    std::ofstream(path) << symbolFileText(small());
    EXPECT_EQ(readSymbolFile(path).table, small());
    // A folder at the path is refused by name instead of being opened.
    EXPECT_EQ(readSymbolFile(dir.string()).error, "Symbol file " + dir.string() + " is a folder");
    // The error for a missing file ends with the system's reason for the failure to open it.
    EXPECT_EQ(readSymbolFile(path + ".none").error,
              "Cannot open symbol file " + path + ".none: No such file or directory");
    // Deletes the folder and the file written into it.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brindlecor::symbols
