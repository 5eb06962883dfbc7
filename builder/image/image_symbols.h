// The symbol table of a make: the names, type words and initial values behind the entries of the image it
// laid out, for the symbol file that `tamarquill make --symbols` writes.
#pragma once

#include <string>
#include <vector>

#include "builder/definitions/build_state.h"
#include "builder/image/image_maker.h"
#include "builder/site/site_walk.h"
#include "symbol_file/symbol_table.h"

namespace brindlecor::builder {

// The table of an image laid out from these records: objects and files in the order of its entries, each
// with the address, size and flags its entry holds; an object's initial value as the make lays it, none
// for an equ name and for an object outside the initial RAM.
SymbolTable symbolTable(const std::string& deviceName, const std::vector<ObjectRecord>& objects,
                        const std::vector<DirectoryRecord>& directory);

// The table of the image the maker laid out last.
inline SymbolTable symbolTable(const ImageMaker& maker) {
    return symbolTable(maker.settings().deviceName, maker.objects(), maker.directory());
}

}  // namespace brindlecor::builder
