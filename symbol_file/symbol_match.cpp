/*
 * Decides which symbol entry names each object and file entry of an image. matchSymbols first maps
 * each hash to the first image entry that holds it, separately for objects and files. It then
 * walks the symbol objects, and after them the symbol files, in table order. Each symbol either
 * finds an image entry of its own kind whose fields agree, or adds one line to the disagreements.
 * Differences gathers a symbol's mismatched fields into one text, and settle either reports that
 * text or records the symbol's index in the entry's slot.
 */
#include "symbol_file/symbol_match.h"

#include <unordered_map>

#include "common/format/image_layout.h"
#include "common/text/text.h"

namespace brindlecor {

namespace {

// The first entry with each hash, as a lookup from the start of the table finds it.
template <typename Entry>
std::unordered_map<uint32_t, size_t> firstByHash(std::span<const Entry> entries) {
    // emplace keeps a key that is already there, so a repeated hash keeps its first index: the
    // hashes A, B, A give A→0 and B→1.
    std::unordered_map<uint32_t, size_t> first;
    first.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) first.emplace(entries[i].entry.hash, i);
    return first;
}

// The differences of one entry, "address 0x0021, the image has 0x0020; size 5, the image has 6".
class Differences {
  public:
    // The compare is made on formatted text, so both sides must be formatted the same way. Each
    // difference after the first is separated by "; ".
    void compare(const char* what, const std::string& ours, const std::string& image) {
        if (ours == image) return;
        if (!text_.empty()) text_ += "; ";
        text_ += std::string(what) + " " + ours + ", the image has " + image;
    }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

std::string typeText(uint8_t typeCode) {
    const std::string name = image::typeName(typeCode);
    // A type code with no name is shown by its number, for example "code 5".
    return name.empty() ? "code " + decimal(typeCode) : name;
}

}  // namespace

SymbolMatch matchSymbols(const SymbolTable& symbols, std::span<const image::ObjectEntry> objects,
                         std::span<const image::FileEntry> files) {
    SymbolMatch match;
    // One slot for each image entry. A slot stays empty until a symbol names that entry.
    match.objects.resize(objects.size());
    match.files.resize(files.size());
    const auto objectWith = firstByHash(objects);
    const auto fileWith = firstByHash(files);
    // An entry that names nothing is reported with what sets it apart; the first symbol to name an entry
    // holds it.
    auto refuse = [&match](const std::string& entry, const std::string& why) {
        // Lines are pushed in the order the symbols are walked: all objects first, then all files.
        match.disagreements.push_back(entry + why);
    };
    auto settle = [&refuse](const std::string& entry, const Differences& differences,
                            std::optional<size_t>& named, size_t symbol) {
        // Differences are checked first, so a second symbol for the same entry that also disagrees
        // is reported with its differences rather than as a repeat.
        if (!differences.text().empty()) {
            refuse(entry, ": " + differences.text());
        } else if (named) {
            refuse(entry, ": an earlier entry of the symbol file names it already");
        } else {
            named = symbol;
        }
    };

    for (size_t s = 0; s < symbols.objects.size(); ++s) {
        const SymbolObject& symbol = symbols.objects[s];
        const std::string entry = "object " + symbol.name + " (" + prefixedHex(symbol.hash, 8) + ")";
        const auto found = objectWith.find(symbol.hash);
        if (found == objectWith.end()) {
            // A hash found only among the files means the symbol is of the wrong kind.
            refuse(entry, fileWith.count(symbol.hash) ? " is a file in the image" : " is not in the image");
            continue;
        }
        const image::Entry& e = objects[found->second].entry;
        Differences differences;
        differences.compare("address", prefixedHex(symbol.address, 4), prefixedHex(e.address, 4));
        // The flags hold more than the type (kObjectEntry among them), so the mask isolates the
        // type before the compare.
        differences.compare("type", typeText(symbol.typeCode), typeText(e.flags & image::kObjectTypeMask));
        differences.compare("size", decimal(symbol.size), decimal(e.size));
        // The slot is passed by reference, so settle fills in the entry this symbol names.
        settle(entry, differences, match.objects[found->second], s);
    }

    for (size_t s = 0; s < symbols.files.size(); ++s) {
        const SymbolFile& symbol = symbols.files[s];
        const std::string entry = "file " + symbol.path + " (" + prefixedHex(symbol.hash, 8) + ")";
        // Objects come first in the table: a lookup of this hash stops at an object.
        if (objectWith.count(symbol.hash)) {
            refuse(entry, " is an object in the image");
            continue;
        }
        const auto found = fileWith.find(symbol.hash);
        if (found == fileWith.end()) {
            refuse(entry, " is not in the image");
            continue;
        }
        const image::FileEntry& f = files[found->second];
        Differences differences;
        differences.compare("address", prefixedHex(symbol.address, 4), prefixedHex(f.entry.address, 4));
        // The flags are compared as two hex digits, and the length is the file's stored length
        // rather than the entry's size.
        differences.compare("flags", prefixedHex(symbol.flags, 2), prefixedHex(f.entry.flags, 2));
        differences.compare("length", decimal(symbol.length), decimal(f.length));
        settle(entry, differences, match.files[found->second], s);
    }
    return match;
}

}  // namespace brindlecor
