/*
 * Reads a JSON symbol file into a SymbolTable, checking every field so that the first fault ends
 * the read with a single message. parseSymbolFile first refuses text that nests too deep, then
 * parses it with nlohmann. tableOf then walks the document: the format and version, the device
 * name, and the objects and files lists. Each JSON object is wrapped in Fields, whose readers
 * throw a Refusal with a location such as "objects[3].size". The throw unwinds to parseSymbolFile,
 * which puts the file's name in front and leaves the table empty.
 */
#include "symbol_file/json/symbol_file_reader.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "common/format/name_hash.h"
#include "common/system/regular_file_reader.h"
#include "common/text/text.h"
#include "symbol_file/json/symbol_format.h"

namespace brindlecor::symbols {

namespace {

using Json = nlohmann::json;

// What is wrong, without the file's name; the reader is left at the first fault.
struct Refusal {
    // Holds the location and the problem; parseSymbolFile adds the file's name.
    std::string text;
};

// The text cut to at most longest bytes with "..." at the end, never inside a UTF-8 character.
std::string cut(std::string text, size_t longest) {
    if (text.size() <= longest) return text;
    // Three bytes are kept for the "...", so callers must pass at least 3. With longest 40, at
    // most 37 bytes are kept, and the end backs up over UTF-8 continuation bytes (10xxxxxx) so
    // that no character is split.
    size_t end = longest - 3;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// A JSON value as a message shows it, cut to a readable length. A list or an object is only named: it may
// nest deeper than a dump could follow.
std::string shown(const Json& value) {
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    // The replace handler keeps a string holding invalid UTF-8 from throwing while a message is
    // being built.
    return cut(value.dump(-1, ' ', false, Json::error_handler_t::replace), 40);
}

// The fields of one JSON object, each read as the kind of value it must be; where names the object in
// messages ("objects[3]", empty for the document).
class Fields {
  public:
    Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
        // Because a non-object is refused here, every Fields wraps an object; it keeps only a
        // reference, so the Json must outlive it.
        if (!object.is_object()) throw Refusal{where_ + ": " + shown(object) + " is not an object"};
    }

    const Json* find(const char* key) const {
        const auto it = object_.find(key);
        // The pointer points into the document and is null when the key is absent.
        return it == object_.end() ? nullptr : &*it;
    }
    const Json& at(const char* key) const {
        if (const Json* value = find(key)) return *value;
        // For the document itself where_ is empty, giving a message such as no "version".
        throw Refusal{(where_.empty() ? "" : where_ + ": ") + "no \"" + key + "\""};
    }
    [[noreturn]] void refuse(const char* key, const std::string& problem) const {
        // The location and key are joined with a dot, for example "objects[3].size: ...".
        throw Refusal{(where_.empty() ? "" : where_ + ".") + key + ": " + problem};
    }

    int64_t whole(const char* key, int64_t min, int64_t max) const {
        const Json& value = at(key);
        // nlohmann stores non-negative integers as unsigned, so they are compared as uint64_t
        // first. A value above INT64_MAX then fails the max test instead of wrapping negative.
        // Floats and non-numbers take the last branch.
        if (value.is_number_unsigned()) {
            const auto n = value.get<uint64_t>();
            if (n <= static_cast<uint64_t>(max) && static_cast<int64_t>(n) >= min)
                return static_cast<int64_t>(n);
        } else if (value.is_number_integer()) {
            const auto n = value.get<int64_t>();
            if (n >= min && n <= max) return n;
        } else {
            refuse(key, shown(value) + " is not a whole number");
        }
        // This is reached when a whole number lies outside min..max; refuse never returns, so no
        // value is returned after it.
        refuse(key, shown(value) + " is not from " + decimal(min) + " to " + decimal(max));
    }

    // A text in the device's code page.
    std::string text(const char* key) const {
        const Json& value = at(key);
        if (!value.is_string()) refuse(key, shown(value) + " is not a text");
        // The UTF-8 text from JSON becomes Windows-1252 bytes, and an empty optional means some
        // character has no byte.
        const auto bytes = windows1252FromUtf8(value.get_ref<const std::string&>());
        if (!bytes) refuse(key, shown(value) + " holds a character that Windows-1252 has no byte for");
        return *bytes;
    }

    bool flag(const char* key) const {
        const Json& value = at(key);
        if (!value.is_boolean()) refuse(key, shown(value) + " is not true or false");
        return value.get<bool>();
    }

    // A field that only repeats another in a form easier to read ("hash_hex", "type", "page"): it may be
    // left out, but where it is given it must say the same.
    void optionalHex(const char* key, uint32_t value, const char* of, int digits) const {
        const Json* given = find(key);
        if (!given) return;
        const std::string* text = given->is_string() ? &given->get_ref<const std::string&>() : nullptr;
        uint32_t read = 0;
        // "0x" or "0X" is accepted, since |0x20 lowercases X, and from_chars must consume every
        // remaining character. The comparison is numeric, so "0x1234" and "0x00001234" both match
        // 0x1234.
        const bool ok = text && text->size() > 2 && (*text)[0] == '0' && ((*text)[1] | 0x20) == 'x' &&
                        std::from_chars(text->data() + 2, text->data() + text->size(), read, 16).ptr ==
                            text->data() + text->size();
        if (!ok || read != value)
            refuse(key, shown(*given) + " is not " + of + " " + decimal(value) + " (" +
                            prefixedHex(value, digits) + ")");
    }
    void optionalText(const char* key, const std::string& value, const std::string& of) const {
        const Json* given = find(key);
        // A given field must be a string exactly equal to value; a wrong kind is refused just like
        // a wrong text.
        if (given && !(given->is_string() && given->get_ref<const std::string&>() == value))
            refuse(key, shown(*given) + " is not \"" + value + "\" as " + of + " says");
    }
    void optionalFlag(const char* key, bool value, const std::string& of) const {
        const Json* given = find(key);
        if (given && !(given->is_boolean() && given->get<bool>() == value))
            refuse(key, shown(*given) + " is not " + (value ? "true" : "false") + " as " + of + " says");
    }

  private:
    const Json& object_;
    std::string where_;
};

// For example, indexed("objects", 3) gives "objects[3]".
std::string indexed(const char* list, size_t i) {
    return std::string(list) + "[" + decimal(static_cast<long long>(i)) + "]";
}

// The name or path and its hash, which must be the name's.
uint32_t hashOf(const Fields& f, const char* nameKey, const std::string& name) {
    // An empty name or path is refused before its hash is read.
    if (name.empty()) f.refuse(nameKey, "empty");
    const auto hash = static_cast<uint32_t>(f.whole(key::kHash, 0, std::numeric_limits<uint32_t>::max()));
    // The expected hash is computed over the Windows-1252 bytes that text() returned, not over the
    // UTF-8 in the file.
    const auto expected = static_cast<uint32_t>(calcHASH(name));
    if (hash != expected)
        f.refuse(key::kHash, decimal(hash) + " is not the hash of " + shown(f.at(nameKey)) + ", " +
                                 decimal(expected) + " (" + prefixedHex(expected, kHashDigits) + ")");
    // hash_hex, where given, must give the same number as the hash already checked.
    f.optionalHex(key::kHashHex, hash, key::kHash, kHashDigits);
    return hash;
}

// "0x" and eight hexadecimal digits, as a hash is written where objects are found by name or hash: a name
// of that form would stand for another object's hash.
bool readsAsHash(std::string_view name) {
    constexpr size_t kDigits = 8;
    // The length must be exactly 10, and |0x20 lowercases an 'X'.
    if (name.size() != 2 + kDigits || name[0] != '0' || (name[1] | 0x20) != 'x') return false;
    for (const char c : name.substr(2))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

uint8_t typeCodeOf(const Fields& f) {
    // Codes from 0 to kObjectTypeMask are read, and then the two unused codes are refused.
    const auto code = static_cast<uint8_t>(f.whole(key::kTypeCode, 0, image::kObjectTypeMask));
    if (code == image::kTypeUnused5 || code == image::kTypeUnused6)
        f.refuse(key::kTypeCode, decimal(code) + " is the code of no type");
    f.optionalText(key::kType, image::typeName(code), "type_code " + decimal(code));
    return code;
}

void checkSize(const Fields& f, const SymbolObject& o) {
    // This is only the wording of the messages below.
    const std::string type =
        o.typeWord == "equ" ? "an equ name" : std::string("a ") + image::typeName(o.typeCode);
    if (o.typeCode == image::kTypeString) {
        // A String's upper size bound comes from the kMaxObjectSize limit that objectOf reads the
        // size with.
        if (o.size < 1) f.refuse(key::kSize, type + " has size 1 to 255, not 0");
        return;
    }
    // An equ name must have size 0 whatever its type code, Integer 2, Long 4, and every other
    // non-String type 1.
    const int expected = o.typeWord == "equ"                 ? 0
                         : o.typeCode == image::kTypeInteger ? 2
                         : o.typeCode == image::kTypeLong    ? 4
                                                             : 1;
    if (o.size != expected)
        f.refuse(key::kSize, type + " has size " + decimal(expected) + ", not " + decimal(o.size));
}

SymbolValue initialOf(const Fields& f, const SymbolObject& o) {
    const Json& value = f.at(key::kInitial);
    // null means no initial value, and it is tested before the equ check, so an equ name must give
    // null.
    if (value.is_null()) return std::monostate{};
    if (o.typeWord == "equ") f.refuse(key::kInitial, "an equ name has no value, not " + shown(value));
    if (o.typeCode == image::kTypeString) {
        // Length is counted in Windows-1252 bytes, so "é" counts as one character.
        std::string text = f.text(key::kInitial);
        if (text.size() > o.size)
            f.refuse(key::kInitial, decimal(static_cast<long long>(text.size())) +
                                        " characters are more than a String of " + decimal(o.size) +
                                        " holds");
        return text;
    }
    switch (o.typeCode) {
        case image::kTypeBit:
            return static_cast<int32_t>(f.whole(key::kInitial, 0, 1));
        case image::kTypeInteger:
            return static_cast<int32_t>(f.whole(key::kInitial, std::numeric_limits<int16_t>::min(),
                                                std::numeric_limits<int16_t>::max()));
        case image::kTypeLong:
            return static_cast<int32_t>(f.whole(key::kInitial, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
        // Byte, Hex and every other remaining code take 0 to 255.
        default:
            return static_cast<int32_t>(f.whole(key::kInitial, 0, std::numeric_limits<uint8_t>::max()));
    }
}

SymbolObject objectOf(const Fields& f) {
    SymbolObject o;
    o.name = f.text(key::kName);
    // A name such as "0x0000ABCD" is refused because lookups by name or hash would take it for a
    // hash.
    if (readsAsHash(o.name)) f.refuse(key::kName, shown(f.at(key::kName)) + " reads as a hash; no name may");
    o.hash = hashOf(f, key::kName, o.name);
    o.typeCode = typeCodeOf(f);
    o.typeWord = f.text(key::kTypeWord);
    if (!isTypeWord(o.typeWord)) f.refuse(key::kTypeWord, shown(f.at(key::kTypeWord)) + " is no type word");
    // The type word must be a known word and must also agree with the type code.
    if (!declares(o.typeWord, o.typeCode))
        f.refuse(key::kTypeWord, shown(f.at(key::kTypeWord)) + " declares no " + image::typeName(o.typeCode));
    o.address = static_cast<uint16_t>(f.whole(key::kAddress, 0, std::numeric_limits<uint16_t>::max()));
    f.optionalHex(key::kAddressHex, o.address, key::kAddress, kAddressDigits);
    // The size is read before checkSize, which needs typeWord and typeCode already set. initialOf
    // comes after, since it measures a String's text against this size.
    o.size = static_cast<uint8_t>(f.whole(key::kSize, 0, image::kMaxObjectSize));
    checkSize(f, o);
    o.initial = initialOf(f, o);
    const Json& direction = f.at(key::kDirection);
    const auto code =
        direction.is_string() ? directionOf(direction.get_ref<const std::string&>()) : std::nullopt;
    if (!code) f.refuse(key::kDirection, shown(direction) + " is not input, output, bidirectional or none");
    const bool isName = o.typeWord == "equ";
    // "none" must be given exactly when the object is an equ name; every other object needs a real
    // direction.
    if ((*code == image::kDirectionNone) != isName)
        f.refuse(key::kDirection, isName ? "an equ name has none, not " + shown(direction)
                                         : std::string("\"none\" is for equ names only"));
    o.direction = *code;
    o.secured = f.flag(key::kSecured);
    // secured must be present for every entry, and for an equ name it must be false.
    if (isName && o.secured) f.refuse(key::kSecured, "an equ name is never secured");
    return o;
}

SymbolFile fileOf(const Fields& f) {
    SymbolFile file;
    file.path = f.text(key::kPath);
    file.hash = hashOf(f, key::kPath, file.path);
    // The flags are read as 0 to 255, and then any bit outside the three file flags is refused.
    file.flags = static_cast<uint8_t>(f.whole(key::kFlags, 0, std::numeric_limits<uint8_t>::max()));
    constexpr uint8_t kFileFlags = image::kFilePage | image::kFileFormHandler | image::kFilePasswordRequired;
    if (file.flags & ~kFileFlags)
        f.refuse(key::kFlags, decimal(file.flags) + " has bits that no file flag uses");
    const std::string flags = "flags " + decimal(file.flags);
    // page, form and protected are optional booleans that, where given, must agree with their bits
    // in flags.
    f.optionalFlag(key::kPage, (file.flags & image::kFilePage) != 0, flags);
    f.optionalFlag(key::kForm, (file.flags & image::kFileFormHandler) != 0, flags);
    f.optionalFlag(key::kProtected, (file.flags & image::kFilePasswordRequired) != 0, flags);
    file.offset = static_cast<uint32_t>(f.whole(key::kOffset, 0, image::kMaxImageLength));
    file.length = static_cast<uint32_t>(f.whole(key::kLength, 0, image::kMaxImageLength));
    file.address = static_cast<uint16_t>(f.whole(key::kAddress, 0, std::numeric_limits<uint16_t>::max()));
    f.optionalHex(key::kAddressHex, file.address, key::kAddress, kAddressDigits);
    return file;
}

// The entries of one list, each read by entryOf, with no hash that an earlier entry of either list has.
template <typename Entry, typename EntryOf>
std::vector<Entry> listOf(const Fields& document, const char* list, EntryOf entryOf,
                          std::unordered_map<uint32_t, std::string>& hashes) {
    // at refuses a missing list with a message such as no "objects".
    const Json& entries = document.at(list);
    if (!entries.is_array()) document.refuse(list, shown(entries) + " is not a list");
    std::vector<Entry> out;
    out.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string where = indexed(list, i);
        // Each entry is named by its list and index in every message about it.
        const Fields fields(entries[i], where);
        out.push_back(entryOf(fields));
        // Objects and files share one map, so a hash seen in either list is refused. The message
        // names the entry that first had it, for example "objects[0]". The entry already pushed is
        // dropped when refuse throws.
        const auto [earlier, added] = hashes.emplace(out.back().hash, where);
        if (!added)
            fields.refuse(key::kHash, prefixedHex(out.back().hash, kHashDigits) + " is the hash of " +
                                          earlier->second + " as well");
    }
    return out;
}

SymbolTable tableOf(const Json& document) {
    // The format is checked before Fields wraps the document, so a non-object or a foreign JSON
    // file gets "not a symbol file" instead of a field message.
    const Json* format =
        document.is_object() && document.contains(key::kFormat) ? &document[key::kFormat] : nullptr;
    if (!format) throw Refusal{"not a symbol file (no \"format\": \"" + std::string(kSymbolFormat) + "\")"};
    if (!format->is_string() || format->get_ref<const std::string&>() != kSymbolFormat)
        throw Refusal{"not a symbol file (its format is " + shown(*format) + ", not \"" +
                      std::string(kSymbolFormat) + "\")"};
    const Fields fields(document, {});
    // Any non-negative version is read, then it must equal the one version this reader knows.
    const int64_t version = fields.whole(key::kVersion, 0, std::numeric_limits<int64_t>::max());
    if (version != kSymbolFormatVersion)
        throw Refusal{"version " + decimal(version) + " of the symbol file; this program reads version " +
                      decimal(kSymbolFormatVersion)};
    SymbolTable table;
    const Fields device(fields.at(key::kDevice), key::kDevice);
    table.deviceName = device.text(key::kName);
    // The limit is compared with the Windows-1252 byte count.
    if (table.deviceName.size() > image::kDeviceNameSize)
        device.refuse(key::kName, decimal(static_cast<long long>(table.deviceName.size())) +
                                      " characters are more than the image holds (" +
                                      decimal(image::kDeviceNameSize) + ")");
    std::unordered_map<uint32_t, std::string> hashes;
    // Objects are read before files, so a hash shared between the lists is reported on the file
    // entry.
    table.objects = listOf<SymbolObject>(fields, key::kObjects, objectOf, hashes);
    table.files = listOf<SymbolFile>(fields, key::kFiles, fileOf, hashes);
    return table;
}

// nlohmann's text without its tag: "line 3, column 5: syntax error while parsing ...", cut to a readable
// length, as it echoes what it read (a number of a megabyte's digits).
std::string parseProblem(const std::string& what) {
    constexpr size_t kLongest = 200;
    std::string text = what;
    const size_t tag = text.find("] ");
    if (text.rfind("[json.exception.", 0) == 0 && tag != std::string::npos) text.erase(0, tag + 2);
    constexpr std::string_view kAt = "parse error at ";
    if (text.rfind(kAt, 0) == 0) text.erase(0, kAt.size());
    return cut(std::move(text), kLongest);
}

// Whether the values of a JSON text nest more than levels deep inside the document, its strings skipped. A
// text that is no JSON at all is left to the parser.
bool nestsDeeperThan(std::string_view text, int levels) {
    int depth = 0;  // the document's own brackets are level 0
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // The escaped character is skipped so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The document's outer bracket brings depth to 1, which is level 0. With levels 16,
            // the first bracket at level 17 (depth 18) returns true.
            if (++depth - 1 > levels) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

SymbolFileRead parseSymbolFile(std::string_view text, const std::string& name) {
    SymbolFileRead read;
    Json document;
    // A symbol file nests two deep inside the document (list, entry); a file of brackets alone would
    // otherwise take memory by the gigabyte before it could be refused.
    constexpr int kDeepest = 16;
    // This check runs on the raw text, so nlohmann never builds the deep nesting at all.
    if (nestsDeeperThan(text, kDeepest)) {
        read.error = name + ": not a symbol file (its values nest deeper than " + decimal(kDeepest) + ")";
        return read;
    }
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        // A syntax error, or a number too large for any type (nlohmann's out_of_range).
        read.error = name + ": not JSON: " + parseProblem(error.what());
        return read;
    }
    try {
        // A Refusal thrown anywhere inside tableOf lands here.
        read.table = tableOf(document);
    } catch (const Refusal& refusal) {
        read.error = name + ": " + refusal.text;
        // After a refusal, the error comes with an empty table.
        read.table = {};
    }
    return read;
}

SymbolFileRead readSymbolFile(const std::string& path) {
    // readRegularFile limits the size to kMaxSymbolFileSize, and its error is passed on unchanged,
    // with no name added here.
    const RegularFileRead file = readRegularFile(path, kMaxSymbolFileSize, "symbol file");
    if (!file.ok()) {
        SymbolFileRead read;
        read.error = file.error;
        return read;
    }
    // The path serves as the name in front of every message.
    return parseSymbolFile({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()}, path);
}

}  // namespace brindlecor::symbols
