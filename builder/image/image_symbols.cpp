#include "builder/image/image_symbols.h"

#include <variant>

#include "common/format/image_layout.h"

namespace brindlecor::builder {

namespace {

// The value the make lays for the object (ImageMaker::layInitialValue), in the range of its type.
SymbolValue initialValue(const ObjectRecord& object) {
    const auto address = static_cast<uint16_t>(object.address);
    if (object.size <= 0 || (object.typeCode != image::kTypeBit && address >= image::kRamImageSize))
        return std::monostate{};
    if (object.typeCode == image::kTypeString) {
        const auto* text = std::get_if<std::string>(&object.initial);
        return text ? text->substr(0, static_cast<size_t>(object.size)) : std::string();
    }
    const int32_t value = numericValue(object.initial);
    switch (object.typeCode) {
        case image::kTypeBit:
            return value & 1;
        case image::kTypeInteger:
            return static_cast<int32_t>(static_cast<int16_t>(value));
        case image::kTypeLong:
            return value;
        default:
            return static_cast<int32_t>(static_cast<uint8_t>(value));
    }
}

// The name as the image's 64-character field holds it, without the spaces that pad it.
std::string storedDeviceName(const std::string& name) {
    std::string stored = name.substr(0, image::kDeviceNameSize);
    stored.erase(stored.find_last_not_of(' ') + 1);
    return stored;
}

}  // namespace

SymbolTable symbolTable(const std::string& deviceName, const std::vector<ObjectRecord>& objects,
                        const std::vector<DirectoryRecord>& directory) {
    SymbolTable table;
    table.deviceName = storedDeviceName(deviceName);
    table.objects.reserve(objects.size());
    for (const ObjectRecord& o : objects) {
        table.objects.push_back({o.name, static_cast<uint32_t>(o.hash), o.typeCode, std::string(o.typeWord),
                                 static_cast<uint16_t>(o.address), static_cast<uint8_t>(o.size),
                                 initialValue(o), o.direction, o.secured != 0});
    }
    // The file data follows the entries: the objects', the files' and the terminator.
    const size_t dataStart =
        image::kFirstEntryAddress + image::kEntrySize * (objects.size() + directory.size() + 1);
    table.files.reserve(directory.size());
    for (const DirectoryRecord& d : directory) {
        table.files.push_back({d.sitePath, static_cast<uint32_t>(d.hash), d.flags, d.offset,
                               static_cast<uint16_t>(dataStart + d.offset), d.length});
    }
    return table;
}

}  // namespace brindlecor::builder
