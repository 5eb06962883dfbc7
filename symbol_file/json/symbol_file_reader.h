// Reading a symbol file (docs/symbols.md) back into a symbol table, for the inspector and the emulator. A
// file that is not one, or that no make could have written (a field missing, of the wrong kind or out of
// range, a hash that is not its name's, two entries with one hash), is refused whole with one text that
// names the file and what is wrong.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "symbol_file/symbol_table.h"

namespace brindlecor::symbols {

// A symbol file of the largest table the make writes is a few megabytes; a larger file is not read.
constexpr size_t kMaxSymbolFileSize = 64u << 20;

struct SymbolFileRead {
    SymbolTable table;  // what the file says, when it was read
    // Why it was not, for example "demo.symbols.json: objects[3].address: 70000 is not from 0 to 65535";
    // empty when it was.
    std::string error;
    bool ok() const { return error.empty(); }
};

// The symbol file at path: a regular file of at most kMaxSymbolFileSize bytes.
SymbolFileRead readSymbolFile(const std::string& path);

// The symbol file's text; name is what the error calls it.
SymbolFileRead parseSymbolFile(std::string_view text, const std::string& name);

}  // namespace brindlecor::symbols
