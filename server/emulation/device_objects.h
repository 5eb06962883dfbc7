// The objects of the image in flash as its table lists them: every object entry (not the site files) with
// its hash, address, type, size, direction and secured flag, in table order, and the name attached to it
// from outside (a symbol file) where there is one. The key of an object is its name, or its hash as
// "0x1A2B3C4D" while it has none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/format/image_layout.h"
#include "server/emulation/device.h"

namespace brindlecor::server {

struct DeviceObject {
    uint32_t hash = 0;
    uint16_t address = 0;  // the RAM address; a Bit object's bit number
    uint8_t size = 0;
    uint8_t flags = 0;  // the entry's object flags
    uint16_t entryAddress = 0;
    std::string name;  // empty while none is attached

    uint8_t typeCode() const { return flags & image::kObjectTypeMask; }
    bool outputOnly() const { return (flags & image::kObjectOutputOnly) != 0; }
    bool secured() const { return (flags & image::kObjectSecure) != 0; }
    // Entry for entry, names aside.
    bool sameEntry(const DeviceObject& other) const {
        return hash == other.hash && address == other.address && size == other.size && flags == other.flags &&
               entryAddress == other.entryAddress;
    }
};

// The object entries from 0x4500 up to the terminator (or the top of flash), in table order, unnamed.
std::vector<DeviceObject> readObjects(const Device& device);

// "0x" and the hash in eight upper-case hexadecimal digits.
std::string hashKey(uint32_t hash);
// The hash a key of that form stands for ("0x" or "0X", eight hexadecimal digits of either case).
std::optional<uint32_t> parseHashKey(std::string_view key);

// The name, or hashKey of the hash for an object without one.
std::string objectKey(const DeviceObject& object);

// The hash the device looks a name up by, as it does for a request or a form's field: each character
// lower-cased and hashed in turn. kHashStart for an empty name.
uint32_t deviceHashOf(std::string_view name);

}  // namespace brindlecor::server
