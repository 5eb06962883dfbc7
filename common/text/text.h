// Byte-per-character text helpers. Texts are Windows-1252 bytes held in std::string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlecor {

// Lower case of one Windows-1252 character (A-Z, the accented capitals 0xC0-0xDE but 0xD7, and the
// four capitals at 0x8A, 0x8C, 0x8E, 0x9F).
char lowerChar(char c);

// The text with lowerChar applied to every character.
std::string lowerCase(std::string_view text);

// The text without leading and trailing spaces (tabs and other blanks are kept).
std::string trimSpaces(std::string_view text);

// The text without leading and trailing blanks (spaces and tabs).
std::string_view trimBlanks(std::string_view text);

// The character of a Windows-1252 byte. The five bytes that Windows-1252 leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for the control characters of the same number, so that windows1252Byte takes
// every character back to its byte and no text is changed by a trip through Unicode.
char16_t windows1252Char(uint8_t byte);

// The byte of a character; nullopt for a character that Windows-1252 has no byte for.
std::optional<uint8_t> windows1252Byte(char32_t c);

// Whether the byte is one of the five that Windows-1252 leaves unassigned.
bool isUnassignedWindows1252(uint8_t byte);

// The Windows-1252 bytes of a UTF-8 text (what a terminal or a spreadsheet's CSV export hands over);
// nullopt when the text is not UTF-8 or holds a character that Windows-1252 has no byte for (the control
// characters that stand in for its unassigned bytes included).
std::optional<std::string> windows1252FromTypedUtf8(std::string_view text);

// The UTF-8 text of Windows-1252 bytes, for a terminal; an unassigned byte shows as "?".
std::string utf8ForDisplay(std::string_view text);

// Decimal text of a signed 64-bit number.
std::string decimal(long long value);

// "0x" and the value in upper-case hexadecimal, at least digits of them ("0x0020", "0x03B5BF26"): how the
// tools show addresses and hashes.
std::string prefixedHex(uint32_t value, int digits);

// The Windows-1252 text as UTF-8 with every byte kept (JSON, the inspector's listings): an unassigned byte
// is its control character.
std::string utf8FromWindows1252(std::string_view text);

// The exact inverse of utf8FromWindows1252, for what this system wrote itself (a symbol file): the control
// characters that stand for the unassigned bytes are taken back to them. nullopt when the text is not UTF-8
// or holds a character that Windows-1252 has no byte for.
std::optional<std::string> windows1252FromUtf8(std::string_view text);

// A UTF-8 text as it may be written to a terminal: every control character (C0, DEL and C1, which a
// terminal would obey rather than show: titles set, lines cleared, lines forged) as \xHH with its code,
// and every byte that is no part of a UTF-8 character as \xHH with the byte. For names and values that come
// from files or the network; a Windows-1252 text goes through utf8FromWindows1252 first.
std::string escapedForTerminal(std::string_view utf8);

}  // namespace brindlecor
