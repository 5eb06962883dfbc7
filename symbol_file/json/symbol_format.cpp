#include "symbol_file/json/symbol_format.h"

#include <array>

#include "common/format/image_layout.h"

namespace brindlecor::symbols {

namespace {

constexpr std::array<std::string_view, 4> kDirections = {"none", "input", "output", "bidirectional"};

struct TypeWord {
    std::string_view word;
    uint8_t types;  // a bit for each type code the word declares
};

constexpr uint8_t bit(uint8_t typeCode) {
    return static_cast<uint8_t>(1u << typeCode);
}

// db declares a String with a quoted value; ds declares a Byte, an Integer or a Long of the sizes 1, 2 and
// 4, a String of any other.
constexpr TypeWord kTypeWords[] = {
    {"dbit", bit(image::kTypeBit)},
    {"db", bit(image::kTypeByte) | bit(image::kTypeString)},
    {"dhex", bit(image::kTypeHex)},
    {"dw", bit(image::kTypeInteger)},
    {"dd", bit(image::kTypeLong)},
    {"ds",
     bit(image::kTypeByte) | bit(image::kTypeInteger) | bit(image::kTypeLong) | bit(image::kTypeString)},
    {"equ", bit(image::kTypeLong)},
};

const TypeWord* findTypeWord(std::string_view word) {
    for (const TypeWord& type : kTypeWords)
        if (type.word == word) return &type;
    return nullptr;
}

}  // namespace

std::string_view directionWord(uint8_t direction) {
    return direction < kDirections.size() ? kDirections[direction] : std::string_view();
}

std::optional<uint8_t> directionOf(std::string_view word) {
    for (size_t i = 0; i < kDirections.size(); ++i)
        if (kDirections[i] == word) return static_cast<uint8_t>(i);
    return std::nullopt;
}

bool isTypeWord(std::string_view word) {
    return findTypeWord(word) != nullptr;
}

bool declares(std::string_view word, uint8_t typeCode) {
    const TypeWord* type = findTypeWord(word);
    return type && typeCode < 8 && (type->types & bit(typeCode)) != 0;
}

}  // namespace brindlecor::symbols
