// Fuzz target: the input as a symbol file, read as the inspector and the emulator read it. What is read
// writes back to a text that reads as the same table, and names every entry of the table it describes; what
// is refused leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/format/image_layout.h"
#include "fuzz/fuzz_target.h"
#include "symbol_file/json/symbol_file_reader.h"
#include "symbol_file/json/symbol_file_text.h"
#include "symbol_file/symbol_match.h"

BRINDLECOR_FUZZ_TARGET(fuzzSymbolFile) {
    namespace img = brindlecor::image;
    using namespace brindlecor;
    const auto read = symbols::parseSymbolFile({reinterpret_cast<const char*>(data), size}, "fuzz.json");
    if (!read.ok()) {
        if (read.error.empty() || !(read.table == SymbolTable{})) __builtin_trap();
        return 0;
    }
    const auto again = symbols::parseSymbolFile(symbols::symbolFileText(read.table), "again.json");
    if (!again.ok() || !(again.table == read.table)) __builtin_trap();

    std::vector<img::ObjectEntry> objects;
    for (const SymbolObject& o : read.table.objects)
        objects.push_back(
            {0, {o.hash, o.address, o.size, static_cast<uint8_t>(img::kObjectEntry | o.typeCode)}});
    std::vector<img::FileEntry> files;
    for (const SymbolFile& f : read.table.files)
        files.push_back({0, {f.hash, f.address, 0, f.flags}, f.length});
    const SymbolMatch match = matchSymbols(read.table, objects, files);
    if (!match.disagreements.empty()) __builtin_trap();
    return 0;
}
