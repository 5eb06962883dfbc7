// The values of objects, by type: read from RAM as the device shows them; parsed from the text of an edit
// box or from a JSON value and checked against the type's range, with the reason when a value does not
// fit; and written as a form writes its type, through the RAM write operation, so that the change flag and
// the special registers act as they do for every other writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/emulation/device.h"
#include "server/emulation/device_objects.h"

namespace brindlecor::server {

struct ObjectValue {
    enum class Kind : uint8_t {
        None,    // the object holds no value (type codes 5 and 6, or a read past the top of RAM)
        Number,  // Bit, Byte, Hex, Integer, Long
        Text,    // String: its characters, one byte each
    };
    Kind kind = Kind::None;
    int64_t number = 0;
    std::string text;

    static ObjectValue ofNumber(int64_t n) { return {Kind::Number, n, {}}; }
    static ObjectValue ofText(std::string t) { return {Kind::Text, 0, std::move(t)}; }
    bool operator==(const ObjectValue&) const = default;
};

// The one reading of a value from RAM, which the device's value answer and the bench both take, and which
// allocates nothing: what a page or a request for the object shows. A Bit 0 or 1; a Byte or Hex 0 to 255;
// an Integer as signed 16 bits; a Long as signed 32 bits (an equ name too, whatever its size); a String
// its characters up to the first zero byte, at most its size, where they lie in RAM. None for the type
// codes 5 and 6, and for a value that would run past the top of RAM (a String too: no cut text).
struct RamValue {
    ObjectValue::Kind kind = ObjectValue::Kind::None;
    int64_t number = 0;
    std::string_view text;  // a String's characters, in the RAM read
};
RamValue readRamValue(const std::array<uint8_t, image::kRamSize>& ram, uint8_t typeCode, uint32_t address,
                      uint32_t size);

// The same as an ObjectValue, its text copied.
ObjectValue readValue(const Device& device, const DeviceObject& object);
// The same from a copy of RAM.
ObjectValue readValue(const std::array<uint8_t, image::kRamSize>& ram, const DeviceObject& object);

// The RAM bytes [first, end) that hold the object's value (for a Bit the byte that holds it), cut at the top
// of RAM; empty for the type codes 5 and 6.
struct RamSpan {
    uint32_t first = 0;
    uint32_t end = 0;
};
RamSpan valueBytes(const DeviceObject& object);

// The value as the objects panel shows it: a Hex object's as two upper-case hexadecimal digits ("0A", as
// a page shows it), other numbers in decimal, a text as it stands; "" for none.
std::string valueText(const DeviceObject& object, const ObjectValue& value);
std::string twoHexDigits(uint8_t byte);

// The numbers an object of this type takes: a Bit 0 to 1, an Integer and a Long signed 16 and 32 bits, a
// Byte, a Hex object and any other type 0 to 255.
struct ValueRange {
    int64_t low = 0;
    int64_t high = 0;
};
ValueRange valueRange(uint8_t typeCode);

struct ValueError {
    enum class Reason : uint8_t {
        NoValue,     // the object takes no value: type code 5 or 6, past the top of RAM, a bit beyond 255
        WrongType,   // a text for a number, a number for a text, true or false for anything but a Bit
        NotANumber,  // a text that is no number (for a Hex object: no hexadecimal number)
        NotWhole,    // a number with a fraction
        OutOfRange,  // outside the type's range
        TooLong,     // more characters than the String object holds
        ZeroByte,    // a zero byte, which would end the String object's value early
    };
    Reason reason = Reason::NoValue;
    std::string text;  // says why, e.g. "300 is out of range for a Byte object (0 to 255)"
};

// A value checked for one object, or the reason it cannot be written to it.
struct ParsedValue {
    ObjectValue value;
    std::optional<ValueError> error;
    bool ok() const { return !error; }
};

// From the text of an edit box. A Bit takes 0, 1, true or false; a Byte, Integer or Long a whole number in
// decimal, or in hexadecimal after "0x"; a Hex object hexadecimal digits, with or without "0x"; a String the
// text as it stands. Blanks around a number are ignored.
ParsedValue parseValue(const DeviceObject& object, std::string_view text);

// A value as a request names it, before it is checked against an object's type (the control interface reads
// one from its JSON; the core knows no JSON). A number (a real one only when it is whole) for every type but
// String; true or false for a Bit; a text for a String, and for a Hex object its hexadecimal digits. A
// whole number above the int64_t range comes as uint64_t, so that a refusal quotes it as it was written.
using ScalarValue = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string>;
ParsedValue parseValue(const DeviceObject& object, const ScalarValue& value);

// Writes a value as a form writes the object's type: a Bit with the bit write, the bytes of a number
// low byte first and a String's characters then zeros up to its size, each through the RAM write
// operation in increasing address order; at the serial output register a String's characters go to the
// register one after another, without zeros. A value that parseValue would refuse is refused here too,
// and nothing is written.
std::optional<ValueError> writeValue(Device& device, const DeviceObject& object, const ObjectValue& value);

// The writes that forms and the bench share. Each writes nothing and returns false when the bytes would
// pass the top of RAM.
bool writeRamBytes(Device& device, uint32_t address, const uint8_t* bytes, size_t count);
bool writeStringObject(Device& device, uint16_t address, uint8_t size, std::string_view text);

}  // namespace brindlecor::server
