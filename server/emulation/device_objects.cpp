/*
 * Turns the entry table in flash into DeviceObject values and converts between hashes, hash keys
 * and names. readObjects walks the fixed-size entries from kFirstEntryAddress in table order,
 * stops at the terminator or where a whole entry no longer fits below the top of flash, and skips
 * every entry that is not an object. parseHashKey accepts only keys of exactly ten characters.
 */
#include "server/emulation/device_objects.h"

#include <charconv>

#include "common/format/image_reader.h"
#include "common/format/name_hash.h"
#include "common/text/text.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

std::vector<DeviceObject> readObjects(const Device& device) {
    std::vector<DeviceObject> objects;
    // The bound keeps a whole entry below the top of flash, so readEntry never reads past the
    // flash array.
    for (uint32_t at = img::kFirstEntryAddress; at + img::kEntrySize <= img::kFlashSize;
         at += img::kEntrySize) {
        const img::Entry entry = img::readEntry(&device.flash[at]);
        if (img::isTerminator(entry)) break;
        // A foreign image may mix the two kinds of entry; the device searches them as one list anyway.
        if (!img::isObjectEntry(entry)) continue;
        DeviceObject object;
        object.hash = entry.hash;
        object.address = entry.address;
        object.size = entry.size;
        object.flags = entry.flags;
        object.entryAddress = static_cast<uint16_t>(at);
        objects.push_back(std::move(object));
    }
    return objects;
}

std::string hashKey(uint32_t hash) {
    return brindlecor::prefixedHex(hash, 8);
}

std::optional<uint32_t> parseHashKey(std::string_view key) {
    constexpr size_t kDigits = 8;
    if (key.size() != 2 + kDigits || key[0] != '0' || (key[1] != 'x' && key[1] != 'X')) return std::nullopt;
    uint32_t hash = 0;
    const char* end = key.data() + key.size();
    // from_chars in base 16 takes digits of either case; since the length is fixed, any non-hex
    // character stops it early and the stop test rejects the key.
    const auto [stop, ec] = std::from_chars(key.data() + 2, end, hash, 16);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return hash;
}

std::string objectKey(const DeviceObject& object) {
    return object.name.empty() ? hashKey(object.hash) : object.name;
}

uint32_t deviceHashOf(std::string_view name) {
    uint32_t hash = kHashStart;
    // Lower-casing first makes "Temp" and "temp" hash alike; an empty name leaves kHashStart
    // unchanged.
    for (const char c : name) hash = hashStep(hash, static_cast<uint8_t>(lowerChar(c)));
    return hash;
}

}  // namespace brindlecor::server
