// The words of the symbol file that its writer and its reader share: the field names, the directions and
// which type words declare which types.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlecor::symbols {

namespace key {
constexpr const char* kFormat = "format";
constexpr const char* kVersion = "version";
constexpr const char* kDevice = "device";
constexpr const char* kObjects = "objects";
constexpr const char* kFiles = "files";
constexpr const char* kName = "name";
constexpr const char* kType = "type";
constexpr const char* kTypeCode = "type_code";
constexpr const char* kTypeWord = "type_word";
constexpr const char* kAddress = "address";
constexpr const char* kAddressHex = "address_hex";
constexpr const char* kSize = "size";
constexpr const char* kInitial = "initial";
constexpr const char* kDirection = "direction";
constexpr const char* kSecured = "secured";
constexpr const char* kHash = "hash";
constexpr const char* kHashHex = "hash_hex";
constexpr const char* kPath = "path";
constexpr const char* kFlags = "flags";
constexpr const char* kPage = "page";
constexpr const char* kForm = "form";
constexpr const char* kProtected = "protected";
constexpr const char* kOffset = "offset";
constexpr const char* kLength = "length";
}  // namespace key

// Digits of the hexadecimal forms: an address as inspect shows it ("0x0020"), a hash ("0x03B5BF26").
constexpr int kAddressDigits = 4;
constexpr int kHashDigits = 8;

// "none" (an equ name), "input", "output", "bidirectional": image::Direction 0 to 3.
std::string_view directionWord(uint8_t direction);
std::optional<uint8_t> directionOf(std::string_view word);

// The word names the declaration's type word ("dbit", "db", "dhex", "dw", "dd", "ds", "equ") and whether it
// declares an object of the type; false for any other word.
bool isTypeWord(std::string_view word);
bool declares(std::string_view word, uint8_t typeCode);

}  // namespace brindlecor::symbols
