#include "common/format/name_hash.h"

#include <array>

namespace brindlecor {

namespace {

constexpr uint16_t kCrcPolynomial = 0xA001;  // reflected

// The eight shifts of one byte, done once for every byte value: every name of a make and every request
// path of the device is hashed.
constexpr std::array<uint16_t, 256> kCrcTable = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned b = 0; b < table.size(); ++b) {
        unsigned check = b;
        for (int i = 0; i < 8; ++i) check = (check & 1) ? (check >> 1) ^ kCrcPolynomial : check >> 1;
        table[b] = static_cast<uint16_t>(check);
    }
    return table;
}();

}  // namespace

uint16_t crcStep(uint16_t check, uint8_t c) {
    return static_cast<uint16_t>((check >> 8) ^ kCrcTable[(check ^ c) & 0xFF]);
}

uint32_t hashStep(uint32_t running, uint8_t c) {
    if (c == '.') c = '_';
    const uint16_t check = crcStep(static_cast<uint16_t>(running & 0xFFFF), c);
    const uint8_t sum = static_cast<uint8_t>((running >> 16) + c);
    const uint8_t count = static_cast<uint8_t>((running >> 24) + 1);
    return check | (static_cast<uint32_t>(sum) << 16) | (static_cast<uint32_t>(count) << 24);
}

// hashStep over the text, with the three parts kept apart until the end.
int32_t calcHASH(std::string_view text) {
    uint16_t check = kHashStart & 0xFFFF;
    uint8_t sum = (kHashStart >> 16) & 0xFF;
    const auto count = static_cast<uint8_t>((kHashStart >> 24) + text.size());
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch == '.' ? '_' : ch);
        check = crcStep(check, c);
        sum = static_cast<uint8_t>(sum + c);
    }
    return static_cast<int32_t>(check | (uint32_t{sum} << 16) | (uint32_t{count} << 24));
}

}  // namespace brindlecor
