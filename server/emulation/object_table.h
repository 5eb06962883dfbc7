// The objects of the image a device serves, kept in step with it: read from the table in flash again after
// every load and reset (a download's restart may bring a new table), with the names given last attached
// again each time. Finds an object by its name, by its hash key, or by the name the device itself would
// look up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/emulation/device_objects.h"
#include "symbol_file/symbol_table.h"

namespace brindlecor::server {

class ObjectTable {
  public:
    explicit ObjectTable(const Device& device) : device_(device) {}

    // Reads the table again when the device has loaded or reset since the last read. True when it did.
    bool refresh();

    // As of the last refresh, in table order.
    const std::vector<DeviceObject>& objects() const { return objects_; }

    // The object a key names: an attached name first, then a hash key ("0x1A2B3C4D"), then any name the
    // device would find by its hash (the object of a request or a form's field of that name).
    const DeviceObject* find(std::string_view key) const;
    const DeviceObject* findHash(uint32_t hash) const;

    // Names the objects from these symbol entries from now on, in place of those given before, and returns
    // a line for each entry that disagrees with the image now and names nothing
    // ("object temp (0x03B5BF26): address 0x0021, the image has 0x0020").
    std::vector<std::string> attachNames(std::vector<SymbolObject> names);
    // The disagreements of the names with the table as last read.
    const std::vector<std::string>& disagreements() const { return disagreements_; }

  private:
    void read();
    void attach();

    const Device& device_;
    bool read_ = false;
    uint64_t generation_ = 0;
    std::vector<DeviceObject> objects_;
    SymbolTable names_;  // objects only: the emulator names no files
    std::vector<std::string> disagreements_;
    std::unordered_map<uint32_t, size_t> byHash_;
    std::unordered_map<std::string, size_t> byName_;
};

}  // namespace brindlecor::server
