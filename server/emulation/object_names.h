// Names for the objects of an image, given from outside (a symbol file written by the make): a name is
// attached to the object whose hash it carries only when the image agrees with it, that is when the name
// hashes to that hash and the object there has the same address and type. Every name that disagrees is
// left out and said why, once, by the call that was given it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/emulation/device_objects.h"

namespace brindlecor::server {

struct ObjectName {
    uint32_t hash = 0;
    std::string name;
    // As the definitions give it: a RAM address, a Bit object's bit number, or an equ name's value, which
    // may be negative (-128 stands for 0xFF80, as the image stores it).
    int32_t address = 0;
    uint8_t typeCode = 0;
};

struct NameDisagreement {
    ObjectName name;
    std::string reason;  // e.g. "the image has address 0x0021 for it, not 0x0020"
};

struct NameMatch {
    // For each object of the list matched, in its order: the attached name, or "" when none agrees.
    std::vector<std::string> names;
    std::vector<NameDisagreement> disagreements;  // in the order of the names given
};

// Matches names against the objects read from the image. The first name that agrees with an object names
// it; a later one for the same object is a disagreement too.
NameMatch matchNames(const std::vector<DeviceObject>& objects, std::span<const ObjectName> names);

}  // namespace brindlecor::server
