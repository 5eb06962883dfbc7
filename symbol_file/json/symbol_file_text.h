// Writing a symbol file: the JSON text of a symbol table (docs/symbols.md), UTF-8 with LF line ends, one
// object or file to a line so that a line found by its name holds all of it.
#pragma once

#include <string>

#include "symbol_file/symbol_table.h"

namespace brindlecor::symbols {

std::string symbolFileText(const SymbolTable& table);

}  // namespace brindlecor::symbols
