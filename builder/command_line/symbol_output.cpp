/*
 * Writes the symbol table of a maker's last make to a file. It first refuses any path that
 * sideOutputRefusal rejects, then any text larger than a reader accepts. Every failure comes back
 * as one message that begins with the same "cannot write the symbol file" prefix.
 */
#include "builder/command_line/symbol_output.h"

#include "builder/files/make_outputs.h"
#include "builder/image/image_symbols.h"
#include "builder/image/side_output.h"
#include "common/system/atomic_file.h"
#include "common/text/text.h"
#include "symbol_file/json/symbol_file_reader.h"
#include "symbol_file/json/symbol_file_text.h"

namespace brindlecor::builder {

std::optional<std::string> writeSymbolFile(const std::string& path, const ImageMaker& maker,
                                           const std::vector<std::string>& otherOutputs) {
    const std::string failed = "cannot write the symbol file " + shownPath(path) + ": ";
    // The refusal is checked before the table is built, so a refused path is never touched.
    if (const std::string why = sideOutputRefusal(path, maker, otherOutputs); !why.empty())
        return failed + why;
    const std::string text = symbols::symbolFileText(symbolTable(maker));
    // The size is checked before the write, so an oversized text never replaces a file that
    // already exists.
    if (text.size() > symbols::kMaxSymbolFileSize)
        return failed + "its " + decimal(static_cast<long long>(text.size())) +
               " bytes are more than a reader takes (" +
               decimal(static_cast<long long>(symbols::kMaxSymbolFileSize)) + ")";
    std::error_code reason;
    if (!writeFileAtomically(path, text, reason)) return failed + reason.message();
    return std::nullopt;
}

}  // namespace brindlecor::builder
