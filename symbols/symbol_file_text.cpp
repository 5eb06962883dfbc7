/*
 * Writes a SymbolTable as the symbol file's JSON text, laid out by hand instead of by the
 * library's pretty printer. The format, version and device come first, then the object list and
 * the file list, each entry an ordered JSON object dumped on a line of its own. ordered_json keeps
 * keys in the order they are inserted, which fixes the field order of every entry line. Names and
 * paths held as Windows-1252 bytes are converted to UTF-8 before they reach the JSON.
 */
#include "symbols/symbol_file_text.h"

#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

#include "common/image_layout.h"
#include "common/image_reader.h"
#include "common/text.h"
#include "symbols/symbol_format.h"

namespace brindlecor::symbols {

namespace {

using Json = nlohmann::ordered_json;

// Gives null when there is no initial value, UTF-8 text for a String, and the bare number
// otherwise.
Json initialValue(const SymbolValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return utf8FromWindows1252(v);
            } else {
                return v;
            }
        },
        value);
}

// Besides the stored fields, adds derived ones: the type's name, the direction as a word, and the
// address and hash also as fixed-width hex text.
Json objectJson(const SymbolObject& o) {
    return {{key::kName, utf8FromWindows1252(o.name)},
            {key::kType, image::typeName(o.typeCode)},
            {key::kTypeCode, o.typeCode},
            {key::kTypeWord, o.typeWord},
            {key::kAddress, o.address},
            {key::kAddressHex, hexText(o.address, kAddressDigits)},
            {key::kSize, o.size},
            {key::kInitial, initialValue(o.initial)},
            {key::kDirection, std::string(directionWord(o.direction))},
            {key::kSecured, o.secured},
            {key::kHash, o.hash},
            {key::kHashHex, hexText(o.hash, kHashDigits)}};
}

// The page, form and protected booleans are read from the flags byte, which is also written whole.
Json fileJson(const SymbolFile& f) {
    return {{key::kPath, utf8FromWindows1252(f.path)},
            {key::kFlags, f.flags},
            {key::kPage, (f.flags & image::kFilePage) != 0},
            {key::kForm, (f.flags & image::kFileFormHandler) != 0},
            {key::kProtected, (f.flags & image::kFilePasswordRequired) != 0},
            {key::kOffset, f.offset},
            {key::kLength, f.length},
            {key::kAddress, f.address},
            {key::kAddressHex, hexText(f.address, kAddressDigits)},
            {key::kHash, f.hash},
            {key::kHashHex, hexText(f.hash, kHashDigits)}};
}

// One JSON object on one line, with a blank after each comma and colon.
std::string oneLine(const Json& object) {
    std::string line = "{";
    for (const auto& [name, value] : object.items()) {
        // line starts as "{", of size 1, so the separator goes before every item except the first.
        if (line.size() > 1) line += ", ";
        // Dumping the key through Json quotes and escapes it as JSON requires.
        line += Json(name).dump() + ": " + value.dump();
    }
    return line + "}";
}

template <typename Entry, typename ToJson>
std::string list(const char* name, const std::vector<Entry>& entries, ToJson toJson) {
    // An empty list stays on its header line as "[]". Otherwise each entry goes on its own line
    // indented by four, and the closing bracket on a line indented by two.
    std::string text = "  " + Json(name).dump() + ": [";
    for (size_t i = 0; i < entries.size(); ++i)
        text += (i ? ",\n    " : "\n    ") + oneLine(toJson(entries[i]));
    return text + (entries.empty() ? "]" : "\n  ]");
}

}  // namespace

std::string symbolFileText(const SymbolTable& table) {
    const Json device = {{key::kName, utf8FromWindows1252(table.deviceName)}};
    std::string text = "{\n";
    text += "  " + Json(key::kFormat).dump() + ": " + Json(std::string(kSymbolFormat)).dump() + ",\n";
    text += "  " + Json(key::kVersion).dump() + ": " + Json(kSymbolFormatVersion).dump() + ",\n";
    text += "  " + Json(key::kDevice).dump() + ": " + oneLine(device) + ",\n";
    text += list(key::kObjects, table.objects, objectJson) + ",\n";
    // The file list is the last member, so it takes no trailing comma.
    text += list(key::kFiles, table.files, fileJson) + "\n";
    return text + "}\n";
}

}  // namespace brindlecor::symbols
