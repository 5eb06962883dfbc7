// The one rule by which the inspector and the emulator name what an image holds from a symbol file. The
// image's table is looked up as the device looks names up: by hash, the first entry with it in the run of
// object and directory entries. A symbol entry names that entry when it is of the same kind (object or
// file) and agrees with it: an object in address, type and size, a file in address, flags and stored
// length. One that disagrees, or whose hash the image does not hold, is reported and names nothing; an
// entry of the image that no symbol names stays known by its hash and address alone.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/format/image_reader.h"
#include "symbol_file/symbol_table.h"

namespace brindlecor {

struct SymbolMatch {
    // For each object entry of the image, in its order: the index of the symbol object that names it.
    std::vector<std::optional<size_t>> objects;
    // For each file entry of the image: the index of the symbol file that names it.
    std::vector<std::optional<size_t>> files;
    // One line for each symbol entry that names nothing, in the symbol table's order, for example
    // "object temp (0x03B5BF26): address 0x0021, the image has 0x0020".
    std::vector<std::string> disagreements;
};

SymbolMatch matchSymbols(const SymbolTable& symbols, std::span<const image::ObjectEntry> objects,
                         std::span<const image::FileEntry> files);

inline SymbolMatch matchSymbols(const SymbolTable& symbols, const image::ImageContents& image) {
    return matchSymbols(symbols, image.objects, image.files);
}

}  // namespace brindlecor
