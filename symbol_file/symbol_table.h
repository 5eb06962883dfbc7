// What a symbol file says of one image: the names behind the hashes of its object table and site
// directory, with what the make knew of each (type word, initial value, direction). The make fills it from
// its records; the symbol file's reader returns it; the emulator and the inspector match it against an
// image's table (symbol_file/symbol_match.h). Texts are Windows-1252 bytes, as everywhere in the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brindlecor {

// The symbol file's own marks: its "format" text and the one "version" this program writes and reads.
constexpr std::string_view kSymbolFormat = "brindlecor-symbols";
constexpr int kSymbolFormatVersion = 1;
// What the name of a symbol file beside its image ends in, in place of the image's ".kvb".
constexpr std::string_view kSymbolFileSuffix = ".symbols.json";

// An object's initial value: none (an equ name, an object outside the initial RAM), a number (Bit, Byte,
// Hex, Integer, Long), or the text of a String.
using SymbolValue = std::variant<std::monostate, int32_t, std::string>;

struct SymbolObject {
    std::string name;      // lower case, as pages name it
    uint32_t hash = 0;     // calcHASH of the name: the entry's four bytes as a little-endian value
    uint8_t typeCode = 0;  // image::TypeCode
    std::string typeWord;  // the declaration's word: "dbit", "db", "dhex", "dw", "dd", "ds" or "equ"
    uint16_t address = 0;  // as the entry holds it: RAM address, bit number, or an equ name's value
    uint8_t size = 0;
    SymbolValue initial;
    uint8_t direction = 0;  // image::Direction; kDirectionNone for an equ name
    bool secured = false;

    bool operator==(const SymbolObject&) const = default;
};

struct SymbolFile {
    std::string path;  // the site path it is hashed under, lower case ("admin/index.htm")
    uint32_t hash = 0;
    uint8_t flags = 0;     // the directory entry's file flags
    uint32_t offset = 0;   // of its first stored byte, from the start of the file data
    uint16_t address = 0;  // of its first stored byte, as the directory entry holds it
    uint32_t length = 0;   // stored bytes

    bool operator==(const SymbolFile&) const = default;
};

struct SymbolTable {
    std::string deviceName;             // as the image holds it, without the spaces that pad it
    std::vector<SymbolObject> objects;  // in the order of the image's table
    std::vector<SymbolFile> files;      // in the order of the image's directory

    bool operator==(const SymbolTable&) const = default;
};

// Where the symbol file of an image is looked for when none is named: beside it, its name's ".kvb" (in any
// case) replaced by ".symbols.json", or ".symbols.json" added to a name without it
// ("site/demo.kvb" -> "site/demo.symbols.json").
std::string symbolFileBeside(std::string_view imagePath);

}  // namespace brindlecor
