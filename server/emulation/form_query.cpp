/*
 * Applies the query of a request line to RAM, as a form handler does. applyQuery skips the path,
 * then for each name=value pair hashes the raw name and decodes the value ("+" to a space, "%"
 * with up to two hex digits). It looks the hash up and, for an object entry that is not
 * output-only, converts the value by the object's type and writes it. Every write of one request
 * falls inside a single Form WriteScope. A pair counts only when "&" or the end of a request word
 * follows its value.
 */
#include "server/emulation/form_query.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/format/byte_order.h"
#include "common/format/image_layout.h"
#include "common/format/name_hash.h"
#include "common/text/number_text.h"
#include "server/emulation/object_value.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

// Takes up to two characters after the '%' at `at` as hex and moves `at` past them, clamped to the
// text's end; when readHexInteger gives no value the byte is 0. Example: in "a%2", at = 1 gives
// from = 2, count = 1, the byte 2, and at = 3.
uint8_t decodePercent(std::string_view text, size_t& at) {
    const size_t from = at + 1;
    // The inner min keeps the subtraction from wrapping when '%' is the last character.
    const size_t count = std::min<size_t>(2, text.size() - std::min(text.size(), from));
    at = from + count;
    const auto value = readHexInteger(text.substr(std::min(text.size(), from), count));
    return static_cast<uint8_t>(value.value_or(0));
}

namespace {

void assign(Device& device, const LookupRecord& object, const std::string& value) {
    uint8_t bytes[4];
    switch (object.flags & img::kObjectTypeMask) {
        case img::kTypeBit: {
            const auto v = readRoundedInteger(value);
            // A bit number outside the bit area is skipped rather than written.
            if (!v || object.address >= img::kBitAreaBits) return;
            device.bitWrite(static_cast<uint8_t>(object.address), *v & 1);
            return;
        }
        case img::kTypeByte: {
            const auto v = readRoundedInteger(value);
            if (!v) return;
            // Clamped, not wrapped: 300 becomes 255 and -3 becomes 0.
            bytes[0] = static_cast<uint8_t>(*v > 255 ? 255 : *v < 0 ? 0 : *v);
            writeRamBytes(device, object.address, bytes, 1);
            return;
        }
        case img::kTypeInteger: {
            const auto v = readRoundedInteger(value);
            if (!v) return;
            // Example: -40000 is clamped to -32768 and stored low byte first as 00 80.
            const int32_t limited = *v > 32767 ? 32767 : *v < -32768 ? -32768 : *v;
            writeLe16(bytes, static_cast<uint16_t>(limited));
            writeRamBytes(device, object.address, bytes, 2);
            return;
        }
        case img::kTypeHex: {
            const auto v = readHexInteger(value);
            if (!v) return;
            // Only the low byte is kept: "1ff" stores 0xFF.
            bytes[0] = static_cast<uint8_t>(*v);
            writeRamBytes(device, object.address, bytes, 1);
            return;
        }
        case img::kTypeLong: {
            const auto v = readRoundedInteger(value);
            if (!v) return;
            // The cast keeps the two's-complement bits: -1 is stored as FF FF FF FF.
            writeLe32(bytes, static_cast<uint32_t>(*v));
            writeRamBytes(device, object.address, bytes, 4);
            return;
        }
        case img::kTypeString:
            writeStringObject(device, object.address, object.size, value);
            return;
        case img::kTypeUnused5:
        case img::kTypeUnused6:
            return;  // no value to take
    }
}

}  // namespace

void applyQuery(Device& device, std::string_view request) {
    // Offset 4 is just past "get "; the scan then runs over the path up to '?'.
    size_t at = 4;
    while (at < request.size() && !endsRequestWord(request[at]) && request[at] != '?') ++at;
    // A path ended by a space or control character before any '?' carries no query.
    if (at >= request.size() || request[at] != '?') return;
    ++at;
    Device::WriteScope scope(device, WriteSource::Form);
    std::string value;
    for (;;) {
        // Names are hashed as they stand: no "%" decoding, no "+" conversion, not stopped at a space.
        uint32_t hash = kHashStart;
        while (at < request.size() && request[at] != '=')
            hash = hashStep(hash, static_cast<uint8_t>(request[at++]));
        // A name with no '=' after it ends the query without a write.
        if (at >= request.size()) return;
        ++at;
        value.clear();
        while (at < request.size() && !endsRequestWord(request[at]) && request[at] != '&') {
            const char c = request[at];
            if (c == '%') {
                value += static_cast<char>(decodePercent(request, at));
            } else {
                value += c == '+' ? ' ' : c;
                ++at;
            }
        }
        // A value that runs to the end of the request is dropped, so a cut-off request writes
        // nothing for its last pair.
        if (at >= request.size()) return;
        const char ender = request[at++];
        const auto found = device.lookup(hash);
        // Only object entries take values; a site file's entry or an output-only object is left alone.
        if (found && (found->flags & img::kObjectEntry) && !(found->flags & img::kObjectOutputOnly))
            assign(device, *found, value);
        // Only '&' goes on to another pair; a space or control character ends the query.
        if (ender != '&') return;
    }
}

}  // namespace brindlecor::server
