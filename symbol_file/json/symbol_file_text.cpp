#include "symbol_file/json/symbol_file_text.h"

#include <charconv>
#include <type_traits>
#include <variant>

#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "common/text/text.h"
#include "symbol_file/json/symbol_format.h"

namespace brindlecor::symbols {

namespace {

// The lines are put together by hand rather than through a JSON library's objects: a watch writes the file
// after every make, and that way it costs a small part of the make instead of ten times it.
class Line {
  public:
    explicit Line(std::string& out) : out_(out) { out_ += '{'; }
    ~Line() { out_ += '}'; }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    Line& text(const char* key, std::string_view utf8) {
        name(key);
        quoted(out_, utf8);
        return *this;
    }
    // Windows-1252 bytes, written as UTF-8.
    Line& bytes(const char* key, std::string_view text) { return this->text(key, utf8FromWindows1252(text)); }
    Line& number(const char* key, long long value) {
        name(key);
        char digits[24];
        out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }
    Line& flag(const char* key, bool value) {
        name(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    Line& null(const char* key) {
        name(key);
        out_ += "null";
        return *this;
    }

    // A JSON string: quotes, backslashes and control characters escaped, the rest as it is.
    static void quoted(std::string& out, std::string_view utf8) {
        out += '"';
        size_t plain = 0;  // the start of the run of characters that need no escape
        for (size_t i = 0; i < utf8.size(); ++i) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out.append(utf8, plain, i - plain);
            plain = i + 1;
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default: {
                    constexpr char kDigits[] = "0123456789abcdef";
                    const char escape[] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 0xF]};
                    out.append(escape, sizeof escape);
                }
            }
        }
        out.append(utf8, plain);
        out += '"';
    }

  private:
    // The keys are plain ASCII words of our own: nothing in them needs an escape.
    void name(const char* key) {
        out_ += out_.back() == '{' ? "\"" : ", \"";
        out_ += key;
        out_ += "\": ";
    }

    std::string& out_;
};

void writeObject(std::string& out, const SymbolObject& o) {
    Line line(out);
    line.bytes(key::kName, o.name)
        .text(key::kType, image::typeName(o.typeCode))
        .number(key::kTypeCode, o.typeCode)
        .text(key::kTypeWord, o.typeWord)
        .number(key::kAddress, o.address)
        .text(key::kAddressHex, prefixedHex(o.address, kAddressDigits))
        .number(key::kSize, o.size);
    std::visit(
        [&line](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                line.null(key::kInitial);
            } else if constexpr (std::is_same_v<T, std::string>) {
                line.bytes(key::kInitial, v);
            } else {
                line.number(key::kInitial, v);
            }
        },
        o.initial);
    line.text(key::kDirection, directionWord(o.direction))
        .flag(key::kSecured, o.secured)
        .number(key::kHash, o.hash)
        .text(key::kHashHex, prefixedHex(o.hash, kHashDigits));
}

void writeFile(std::string& out, const SymbolFile& f) {
    Line(out)
        .bytes(key::kPath, f.path)
        .number(key::kFlags, f.flags)
        .flag(key::kPage, (f.flags & image::kFilePage) != 0)
        .flag(key::kForm, (f.flags & image::kFileFormHandler) != 0)
        .flag(key::kProtected, (f.flags & image::kFilePasswordRequired) != 0)
        .number(key::kOffset, f.offset)
        .number(key::kLength, f.length)
        .number(key::kAddress, f.address)
        .text(key::kAddressHex, prefixedHex(f.address, kAddressDigits))
        .number(key::kHash, f.hash)
        .text(key::kHashHex, prefixedHex(f.hash, kHashDigits));
}

// "  "NAME": [" and the entries, one to a line.
template <typename Entry>
void writeList(std::string& out, const char* name, const std::vector<Entry>& entries,
               void (*write)(std::string&, const Entry&)) {
    out += "  ";
    Line::quoted(out, name);
    out += ": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        write(out, entries[i]);
    }
    out += entries.empty() ? "]" : "\n  ]";
}

}  // namespace

std::string symbolFileText(const SymbolTable& table) {
    std::string out;
    // About the length of a line of each entry, so that the text is rarely moved as it grows.
    constexpr size_t kLineLength = 256;
    out.reserve(kLineLength * (4 + table.objects.size() + table.files.size()));
    out += "{\n  ";
    Line::quoted(out, key::kFormat);
    out += ": ";
    Line::quoted(out, kSymbolFormat);
    out += ",\n  ";
    Line::quoted(out, key::kVersion);
    out += ": " + decimal(kSymbolFormatVersion) + ",\n  ";
    Line::quoted(out, key::kDevice);
    out += ": ";
    Line(out).bytes(key::kName, table.deviceName);
    out += ",\n";
    writeList(out, key::kObjects, table.objects, writeObject);
    out += ",\n";
    writeList(out, key::kFiles, table.files, writeFile);
    out += "\n}\n";
    return out;
}

}  // namespace brindlecor::symbols
