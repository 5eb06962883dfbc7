/*
 * Matches externally given names to the objects read from an image. Each name is checked against
 * the object its hash finds, and the first check that fails becomes the reason it is rejected. A
 * name that passes every check fills that object's slot, unless an earlier name already took the
 * slot.
 */
#include "server/emulation/object_names.h"

#include <cstdio>
#include <unordered_map>

#include "common/image_reader.h"

namespace brindlecor::server {

namespace {

std::string address4(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", address);
    return text;
}

std::string typeText(uint8_t typeCode) {
    const std::string name = image::typeName(typeCode);
    return name.empty() ? "type code " + std::to_string(typeCode) : name;
}

// The reason a name does not fit the object its hash finds, or "" when it fits.
std::string disagreement(const ObjectName& given, const DeviceObject* object) {
    // Checks run in a fixed order, and only the first failing one is reported: a missing name,
    // then a wrong hash, then no such object, then the address, then the type.
    if (given.name.empty()) return "the entry has no name";
    if (deviceHashOf(given.name) != given.hash)
        return "the name hashes to " + hashKey(deviceHashOf(given.name)) + ", not " + hashKey(given.hash);
    if (!object) return "the image has no object with the hash " + hashKey(given.hash);
    // Any value from INT16_MIN to UINT16_MAX is cast to 16 bits before comparing. A negative equ
    // value such as -128 becomes 0xFF80 and so matches the address as the image stores it.
    const bool addressFits = given.address >= INT16_MIN && given.address <= UINT16_MAX &&
                             static_cast<uint16_t>(given.address) == object->address;
    if (!addressFits)
        return "the image has address " + address4(object->address) + " for it, not " +
               (given.address < 0 ? std::to_string(given.address)
                                  : address4(static_cast<uint32_t>(given.address)));
    if (given.typeCode != object->typeCode())
        return "the image has type " + typeText(object->typeCode()) + " for it, not " +
               typeText(given.typeCode);
    return {};
}

}  // namespace

NameMatch matchNames(const std::vector<DeviceObject>& objects, std::span<const ObjectName> names) {
    NameMatch match;
    // The names vector has one slot per object, in object order, and every slot starts empty.
    match.names.assign(objects.size(), std::string());
    std::unordered_map<uint32_t, size_t> byHash;
    // When two objects share a hash, emplace keeps the first, so names are matched to the first
    // object with that hash.
    for (size_t i = 0; i < objects.size(); ++i) byHash.emplace(objects[i].hash, i);
    for (const ObjectName& given : names) {
        const auto found = byHash.find(given.hash);
        const DeviceObject* object = found == byHash.end() ? nullptr : &objects[found->second];
        std::string reason = disagreement(given, object);
        // When the reason is empty, disagreement() has confirmed an object exists, so found is
        // valid here and below. A non-empty slot means an earlier name already won that object.
        if (reason.empty() && !match.names[found->second].empty())
            reason = "the object is named " + match.names[found->second] + " already";
        if (!reason.empty()) {
            match.disagreements.push_back({given, std::move(reason)});
            continue;
        }
        match.names[found->second] = given.name;
    }
    return match;
}

}  // namespace brindlecor::server
