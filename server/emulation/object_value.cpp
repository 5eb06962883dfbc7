/*
 * Converts between an object's bytes in RAM and a checked value. readRamValue decodes RAM by type
 * code, readValue copies that result into an ObjectValue, and valueText formats it for display.
 * Incoming values come from edit-box text or a JSON scalar and go through parseValue. It first
 * asks noValueReason whether the object can hold anything at all, then parses by type and ends in
 * inRange or textOf. writeValue runs the same checks again through checkValue before any byte
 * moves, so a refused value leaves RAM and status untouched. It then writes numbers little-endian
 * and Strings zero-padded through the device's write calls.
 */
#include "server/emulation/object_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/format/byte_order.h"
#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "common/text/echo_text.h"
#include "common/text/text.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

// Any type code without its own case falls to 0..255, including Byte, Hex and the no-value codes.
// Integer and Long take the int16_t and int32_t limits, so -32768 to 32767 and -2147483648 to
// 2147483647.
ValueRange valueRange(uint8_t typeCode) {
    switch (typeCode) {
        case img::kTypeBit:
            return {0, 1};
        case img::kTypeInteger:
            return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
        case img::kTypeLong:
            return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
        default:
            return {0, std::numeric_limits<uint8_t>::max()};
    }
}

namespace {

using Reason = ValueError::Reason;

// Bytes a number of this type takes in RAM (a Bit's byte is the one that holds it).
uint32_t widthOf(uint8_t typeCode) {
    // A String's width is not handled here. Callers use the object's size for it instead.
    return typeCode == img::kTypeInteger ? 2 : typeCode == img::kTypeLong ? 4 : 1;
}

// "a Byte object", "an Integer object", "a type code 5 object".
std::string anObject(const DeviceObject& object) {
    // The article is "an" only when the name starts with an upper-case 'I' (so "an Integer
    // object"); every other name gets "a". A type with no name is described by its code.
    const std::string name = img::typeName(object.typeCode());
    if (name.empty()) return "a type code " + std::to_string(object.typeCode()) + " object";
    return (name[0] == 'I' ? "an " : "a ") + name + " object";
}

// The value stays default (Kind::None), so a refused ParsedValue never carries a usable number or
// text.
ParsedValue refused(Reason reason, std::string text) {
    return {{}, ValueError{reason, std::move(text)}};
}

// Why nothing can be written to the object, whatever the value; "" when something can.
std::string noValueReason(const DeviceObject& object) {
    const uint8_t type = object.typeCode();
    if (type == img::kTypeUnused5 || type == img::kTypeUnused6)
        return "an object of type code " + std::to_string(type) + " holds no value";
    if (type == img::kTypeBit) {
        // A Bit's address is a bit number, not a RAM address, so it is checked against the size of
        // the bit area rather than the top of RAM. For example, bit 300 is refused.
        if (object.address >= img::kBitAreaBits)
            return "bit number " + std::to_string(object.address) + " lies outside the bit area (0 to 255)";
        return {};
    }
    // The serial output register takes a String's characters one after another at a single
    // address, so the object's size needs no room above it.
    if (type == img::kTypeString && object.address == kSerialOutputRegister) return {};
    const uint32_t width = type == img::kTypeString ? object.size : widthOf(type);
    // The sum is at least 32 bits wide, so an object near the top cannot wrap to a low address. An
    // Integer at 0xFFFF with width 2 gives 0x10001 and is compared as such.
    if (object.address + width > img::kAddressSpaceEnd) return "the object runs past the top of RAM";
    return {};
}

// The prefix must be given in lower case. OR-ing 0x20 folds an upper-case ASCII letter of the text
// to lower case, and leaves '0' and '&' as they are, since both already have that bit set.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != prefix[i]) return false;
    return true;
}

// A number as long as a text may make it is cut for a message after this many bytes.
constexpr size_t kShownNumberLimit = 40;

// A whole number as an int64, numbers beyond its range held at its ends (which no type's range reaches).
std::optional<int64_t> wholeOf(double real) {
    // Rejects NaN, the infinities and any fraction. A value such as 200.0 (from "2e2") passes and
    // becomes 200.
    if (!std::isfinite(real) || std::floor(real) != real) return std::nullopt;
    // 2^63 itself lies outside int64, so it and everything above it are held at the maximum. -2^63
    // is exact and converts directly, so only values below it are held at the minimum.
    if (real >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (real < -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(real);
}

std::string realText(double real) {
    char text[32];
    // Writes the shortest form that reads back as the same double. If the conversion fails, the
    // message says "the number" instead.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, real);
    return ec == std::errc() ? std::string(text, end) : std::string("the number");
}

// Hexadecimal digits, fully; nullopt when the text holds anything else. Values beyond 64 bits are held at
// its top.
std::optional<uint64_t> hexDigits(std::string_view digits) {
    uint64_t value = 0;
    // Empty digits, as in "0x" alone, are no number.
    if (digits.empty()) return std::nullopt;
    const char* end = digits.data() + digits.size();
    // from_chars stops at the first character that is not a hexadecimal digit, and any leftover
    // makes the text refused. That includes a sign, which an unsigned parse does not accept, or a
    // second "0x". An overflowing run of valid digits still consumes them all and reports out of
    // range, so it is held at UINT64_MAX instead of failing.
    const auto [stop, ec] = std::from_chars(digits.data(), end, value, 16);
    if (stop != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// A whole number of a text: decimal with an optional sign, hexadecimal after "0x", or a real number that
// is whole; numbers beyond 64 bits are held at the ends of the range.
ParsedValue wholeNumberOf(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    // Hexadecimal is tried first, so "0x1f" is not taken by the decimal parse as 0 followed by
    // junk. "0x1f" gives 31.
    if (startsWithNoCase(t, "0x")) {
        if (const auto hex = hexDigits(t.substr(2)))
            return {ObjectValue::ofNumber(static_cast<int64_t>(std::min<uint64_t>(*hex, INT64_MAX))), {}};
        return refused(Reason::NotANumber, quotedExcerpt(text) + " is not a number");
    }
    std::string_view digits = t;
    // from_chars refuses a leading '+', so one is dropped, and "+7" becomes 7. "+-5" keeps its '+'
    // and fails as no number.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    const char* end = digits.data() + digits.size();
    int64_t whole = 0;
    const auto [stop, ec] = std::from_chars(digits.data(), end, whole);
    if (stop == end && !digits.empty()) {
        // An overflowing integer still consumes every digit. "99999999999999999999999" is held at
        // an int64 end chosen by its sign, and inRange later reports it out of range.
        if (ec == std::errc::result_out_of_range)
            whole =
                digits[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return {ObjectValue::ofNumber(whole), {}};
    }
    double real = 0;
    // Here the text is tried as a real instead. For "2e2" the integer parse stopped at 'e'; this
    // parse reads 200.0.
    const auto [realStop, realEc] = std::from_chars(digits.data(), end, real);
    const bool beyond = realEc == std::errc::result_out_of_range;
    // Refuses empty text, trailing junk such as "12abc", and "inf" or "nan", which from_chars
    // reads but which are not finite. On an out-of-range result from_chars leaves real at 0, so
    // that case passes this test.
    if (digits.empty() || realStop != end || (realEc != std::errc() && !beyond) || !std::isfinite(real))
        return refused(Reason::NotANumber, quotedExcerpt(text) + " is not a number");
    // Beyond a double's range the value is left untouched: too small to be whole, or too big for any type.
    const size_t exponent = digits.find_first_of("eE");
    // A negative exponent marks an underflow: "1e-400" is refused below as not whole.
    const bool tiny =
        beyond && exponent != std::string_view::npos && digits.substr(exponent + 1).starts_with('-');
    // Any other overflow, such as "1e400", is held at an int64 end chosen by its sign.
    if (beyond && !tiny)
        return {ObjectValue::ofNumber(digits[0] == '-' ? std::numeric_limits<int64_t>::min()
                                                       : std::numeric_limits<int64_t>::max()),
                {}};
    // The tiny case must be excluded here, because real was left at 0 and would otherwise pass as
    // the whole number 0.
    if (const auto w = wholeOf(real); w && !tiny) return {ObjectValue::ofNumber(*w), {}};
    return refused(Reason::NotWhole, echoed(t, kShownNumberLimit) + " is not a whole number");
}

// shown: the number as the user gave it, for the message.
ParsedValue inRange(const DeviceObject& object, int64_t number, std::string_view shown) {
    const ValueRange range = valueRange(object.typeCode());
    // Both ends are inclusive: for a Byte, 255 passes and 256 is refused.
    if (number >= range.low && number <= range.high) return {ObjectValue::ofNumber(number), {}};
    std::string limits = std::to_string(range.low) + " to " + std::to_string(range.high);
    // A Hex object's limits are shown as two hexadecimal digits, giving "1FF is out of range for a
    // Hex object (00 to FF)".
    if (object.typeCode() == img::kTypeHex) limits = "00 to FF";
    return refused(Reason::OutOfRange, echoed(shown, kShownNumberLimit) + " is out of range for " +
                                           anObject(object) + " (" + limits + ")");
}

ParsedValue hexOf(const DeviceObject& object, std::string_view text) {
    const std::string_view t = trimBlanks(text);
    std::string_view digits = t;
    // Either "0x" or "&h" is dropped, in any case. "ff", "0x0A" and "&h7" give 255, 10 and 7.
    if (startsWithNoCase(digits, "0x") || startsWithNoCase(digits, "&h")) digits.remove_prefix(2);
    const auto value = hexDigits(digits);
    if (!value) return refused(Reason::NotANumber, quotedExcerpt(text) + " is not a hexadecimal number");
    // The message quotes the trimmed text as the user gave it, not the parsed value.
    return inRange(object, static_cast<int64_t>(std::min<uint64_t>(*value, INT64_MAX)), t);
}

ParsedValue textOf(const DeviceObject& object, std::string_view text) {
    // A String's text is not trimmed, so " a b" keeps its blank. Its length counts bytes and is
    // tested before the zero byte, so an over-long text that holds a zero is reported as TooLong.
    if (text.size() > object.size)
        return refused(Reason::TooLong, "the text has " + std::to_string(text.size()) +
                                            " characters; this String object holds at most " +
                                            std::to_string(object.size));
    if (text.find('\0') != std::string_view::npos)
        return refused(Reason::ZeroByte,
                       "a String object cannot hold a zero byte: its value would end there");
    return {ObjectValue::ofText(std::string(text)), {}};
}

ParsedValue wrongType(const DeviceObject& object, std::string_view given) {
    const bool isText = object.typeCode() == img::kTypeString;
    // Says what the type takes. A Hex object alone accepts both a number and hexadecimal digits.
    const std::string wanted = isText                               ? "a text"
                               : object.typeCode() == img::kTypeBit ? "0 or 1 (or true or false)"
                               : object.typeCode() == img::kTypeHex ? "a number or hexadecimal digits"
                                                                    : "a number";
    // given names the kind that was offered, e.g. "a Long object takes a number, not a text".
    return refused(Reason::WrongType, anObject(object) + " takes " + wanted + ", not " + std::string(given));
}

// The check every value goes through, whichever way it came.
std::optional<ValueError> checkValue(const DeviceObject& object, const ObjectValue& value) {
    // Follows parseValue's order: objects that hold nothing, then a kind mismatch, then the
    // per-type check. So a value built by hand is refused exactly where a parsed one would be.
    if (const std::string reason = noValueReason(object); !reason.empty())
        return ValueError{Reason::NoValue, reason};
    const bool isText = object.typeCode() == img::kTypeString;
    // A refused ParsedValue always has its error set, so each of these returns holds a ValueError.
    if (value.kind == ObjectValue::Kind::None) return wrongType(object, "nothing").error;
    if (isText != (value.kind == ObjectValue::Kind::Text))
        return wrongType(object, isText ? "a number" : "a text").error;
    // A number goes through inRange again, so a Bit value of 2 or a Byte value of 256 is refused
    // here even if no parse produced it.
    return isText ? textOf(object, value.text).error
                  : inRange(object, value.number, std::to_string(value.number)).error;
}

}  // namespace

ObjectValue readValue(const Device& device, const DeviceObject& object) {
    return readValue(device.ram, object);
}

RamSpan valueBytes(const DeviceObject& object) {
    const uint8_t type = object.typeCode();
    uint32_t first = object.address;
    uint32_t width = 0;
    if (type == img::kTypeBit) {
        // Bit n lives in bit n%8 of the byte at kBitAreaRam + n/8, so bits 0 to 7 share the area's
        // first byte.
        first = img::kBitAreaRam + object.address / 8u;
        width = 1;
    } else if (type == img::kTypeString) {
        width = object.size;
    } else if (type != img::kTypeUnused5 && type != img::kTypeUnused6) {
        width = widthOf(type);
    }
    // Both ends are held at the top of RAM: a span that crosses it is cut, and one that starts
    // beyond it is empty.
    first = std::min(first, img::kAddressSpaceEnd);
    return {first, std::min(first + width, img::kAddressSpaceEnd)};
}

RamValue readRamValue(const std::array<uint8_t, img::kRamSize>& ram, uint8_t typeCode, uint32_t address,
                      uint32_t size) {
    using Kind = ObjectValue::Kind;
    // The sum is taken in 32 bits, so an address near the top cannot wrap.
    auto fits = [&](uint32_t count) { return address + count <= img::kAddressSpaceEnd; };
    auto number = [](int64_t n) { return RamValue{Kind::Number, n, {}}; };
    switch (typeCode) {
        case img::kTypeBit: {
            const uint32_t at = img::kBitAreaRam + address / 8;
            if (at >= img::kAddressSpaceEnd) return {};
            // Shifts the byte right by the bit's position and keeps one bit. For example, bit 3
            // reads (byte >> 3) & 1.
            return number((ram[at] >> (address % 8)) & 1);
        }
        case img::kTypeByte:
        case img::kTypeHex:
            if (!fits(1)) return {};
            return number(ram[address]);
        case img::kTypeInteger:
            if (!fits(2)) return {};
            // The little-endian word is reinterpreted as signed, so the bytes FF FF read as -1.
            return number(static_cast<int16_t>(readLe16(&ram[address])));
        case img::kTypeLong:
            if (!fits(4)) return {};
            return number(static_cast<int32_t>(readLe32(&ram[address])));
        case img::kTypeString: {
            // A text that would run past the top of RAM before its end has no value rather than a cut one.
            uint32_t length = 0;
            // Each position is tested before its byte is read. A text that ends with a zero before
            // the top is returned; one that reaches the top first gives None.
            for (; length < size; ++length) {
                if (!fits(length + 1)) return {};
                if (ram[address + length] == 0) break;
            }
            // For an empty text the pointer is RAM's start, so the empty view never points outside
            // the array, even when the address lies beyond it.
            const auto* first = reinterpret_cast<const char*>(ram.data() + (length ? address : 0));
            // The view points into ram, so it is valid only while that array lives and stays
            // unchanged.
            return {Kind::Text, 0, std::string_view(first, length)};
        }
        default:
            return {};
    }
}

ObjectValue readValue(const std::array<uint8_t, img::kRamSize>& ram, const DeviceObject& object) {
    const RamValue value = readRamValue(ram, object.typeCode(), object.address, object.size);
    switch (value.kind) {
        case ObjectValue::Kind::Number:
            return ObjectValue::ofNumber(value.number);
        case ObjectValue::Kind::Text:
            // readValue copies the characters, so its result does not depend on ram afterwards.
            return ObjectValue::ofText(std::string(value.text));
        case ObjectValue::Kind::None:
            break;
    }
    return {};
}

std::string twoHexDigits(uint8_t byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // High nibble first, in upper-case digits: 10 gives "0A" and 255 gives "FF".
    return {kHex[byte >> 4], kHex[byte & 0xF]};
}

std::string valueText(const DeviceObject& object, const ObjectValue& value) {
    switch (value.kind) {
        case ObjectValue::Kind::None:
            return {};
        case ObjectValue::Kind::Text:
            return value.text;
        case ObjectValue::Kind::Number:
            // Only the low byte is shown. A checked Hex value is always 0..255, so nothing is
            // lost.
            if (object.typeCode() == img::kTypeHex) return twoHexDigits(static_cast<uint8_t>(value.number));
            return std::to_string(value.number);
    }
    return {};
}

ParsedValue parseValue(const DeviceObject& object, std::string_view text) {
    if (const std::string reason = noValueReason(object); !reason.empty())
        return refused(Reason::NoValue, reason);
    switch (object.typeCode()) {
        case img::kTypeString:
            return textOf(object, text);
        case img::kTypeHex:
            return hexOf(object, text);
        case img::kTypeBit: {
            const std::string_view t = trimBlanks(text);
            // Only exactly "true" or "false", in any case and after trimming, count. Other text
            // goes to the number path, where "1" passes and "2" is out of range.
            if (t.size() == 4 && startsWithNoCase(t, "true")) return {ObjectValue::ofNumber(1), {}};
            if (t.size() == 5 && startsWithNoCase(t, "false")) return {ObjectValue::ofNumber(0), {}};
            break;
        }
        default:
            break;
    }
    ParsedValue number = wholeNumberOf(text);
    if (!number.ok()) return number;
    // The message quotes the trimmed text, so " 300 " shows as 300.
    return inRange(object, number.value.number, trimBlanks(text));
}

ParsedValue parseValue(const DeviceObject& object, const ScalarValue& value) {
    if (const std::string reason = noValueReason(object); !reason.empty())
        return refused(Reason::NoValue, reason);
    const uint8_t type = object.typeCode();
    // Text is accepted only by a String, as its characters, and by a Hex object, as hexadecimal
    // digits. A number in a text, like "12", is a WrongType for a Byte.
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (type == img::kTypeString) return textOf(object, *text);
        if (type == img::kTypeHex) return hexOf(object, *text);
        return wrongType(object, "a text");
    }
    // A String refuses every non-text kind, and the message names that kind.
    if (type == img::kTypeString)
        return wrongType(object, std::holds_alternative<std::nullptr_t>(value) ? "null"
                                 : std::holds_alternative<bool>(value)         ? "true or false"
                                                                               : "a number");
    if (std::holds_alternative<std::nullptr_t>(value)) return wrongType(object, "null");
    if (const auto* flag = std::get_if<bool>(&value)) {
        // true or false count only for a Bit, as 1 or 0.
        if (type != img::kTypeBit) return wrongType(object, *flag ? "true" : "false");
        return {ObjectValue::ofNumber(*flag ? 1 : 0), {}};
    }
    if (const auto* whole = std::get_if<int64_t>(&value))
        return inRange(object, *whole, std::to_string(*whole));
    // The number is held at INT64_MAX for the range test, but the message quotes its own digits,
    // e.g. 18446744073709551615.
    if (const auto* big = std::get_if<uint64_t>(&value))
        return inRange(object, static_cast<int64_t>(std::min<uint64_t>(*big, INT64_MAX)),
                       std::to_string(*big));
    const double real = std::get<double>(value);
    const auto whole = wholeOf(real);
    // NaN and the infinities are NotANumber; a finite fraction such as 2.5 is NotWhole.
    if (!whole)
        return refused(
            std::isfinite(real) ? Reason::NotWhole : Reason::NotANumber,
            realText(real) + (std::isfinite(real) ? " is not a whole number" : " is not a number"));
    // A huge whole real such as 1e300 is held at INT64_MAX by wholeOf and then reported as out of
    // range.
    return inRange(object, *whole, realText(real));
}

bool writeRamBytes(Device& device, uint32_t address, const uint8_t* bytes, size_t count) {
    // An object entry that runs past the top of RAM comes from a damaged image: write nothing rather than
    // wrap around to address 0.
    if (address + count > img::kAddressSpaceEnd) return false;
    // One ramWrite per byte, in increasing address order.
    for (size_t i = 0; i < count; ++i) device.ramWrite(static_cast<uint16_t>(address + i), bytes[i]);
    return true;
}

bool writeStringObject(Device& device, uint16_t address, uint8_t size, std::string_view text) {
    if (address == kSerialOutputRegister) {
        // The serial output register takes the characters one after another, without padding.
        const size_t count = std::min<size_t>(size, text.size());
        for (size_t k = 0; k < count; ++k)
            device.ramWrite(kSerialOutputRegister, static_cast<uint8_t>(text[k]));
        return true;
    }
    // Pads with zeros up to size: "ab" in a 4-byte object writes 'a', 'b', 0, 0.
    if (address + size > img::kAddressSpaceEnd) return false;
    for (uint32_t k = 0; k < size; ++k) {
        const uint8_t ch = k < text.size() ? static_cast<uint8_t>(text[k]) : 0;
        device.ramWrite(static_cast<uint16_t>(address + k), ch);
    }
    return true;
}

std::optional<ValueError> writeValue(Device& device, const DeviceObject& object, const ObjectValue& value) {
    if (auto error = checkValue(object, value)) return error;
    uint8_t bytes[4];
    switch (object.typeCode()) {
        case img::kTypeBit:
            // A Bit is written through bitWrite with its bit number. checkValue has already
            // limited the value to 0 or 1 and the bit number to the bit area.
            device.bitWrite(static_cast<uint8_t>(object.address), static_cast<int>(value.number));
            break;
        case img::kTypeInteger:
            // Keeps the low 16 bits in two's complement, low byte first. For example, -300 is
            // 0xFED4 and goes out as D4 then FE.
            writeLe16(bytes, static_cast<uint16_t>(value.number));
            writeRamBytes(device, object.address, bytes, 2);
            break;
        case img::kTypeLong:
            writeLe32(bytes, static_cast<uint32_t>(value.number));
            writeRamBytes(device, object.address, bytes, 4);
            break;
        case img::kTypeString:
            writeStringObject(device, object.address, object.size, value.text);
            break;
        default:
            // Byte, Hex and any other single-byte type write the value's low byte.
            bytes[0] = static_cast<uint8_t>(value.number);
            writeRamBytes(device, object.address, bytes, 1);
            break;
    }
    return std::nullopt;
}

}  // namespace brindlecor::server
