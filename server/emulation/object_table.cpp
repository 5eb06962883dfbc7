/*
 * Keeps a copy of the device's object table that is read again whenever the device's table
 * generation changes. After each read, the symbol names last given are matched to the objects, and
 * indexes by hash and by attached name are rebuilt. Lookups go first by attached name, then by
 * hash key, then by the hash the device would compute for the key.
 */
#include "server/emulation/object_table.h"

#include "common/format/image_reader.h"
#include "symbol_file/symbol_match.h"

namespace brindlecor::server {

bool ObjectTable::refresh() {
    // Before the first read, the generation is not trusted, so even a device whose generation is
    // zero gets read once.
    if (read_ && generation_ == device_.tableGeneration()) return false;
    read();
    return true;
}

void ObjectTable::read() {
    read_ = true;
    generation_ = device_.tableGeneration();
    objects_ = readObjects(device_);
    byHash_.clear();
    // The device stops at the first entry of a hash; so does a search by hash here.
    for (size_t i = 0; i < objects_.size(); ++i) byHash_.emplace(objects_[i].hash, i);
    // Names are matched after every read, because a new table can move or drop the objects they
    // were matched to.
    attach();
}

void ObjectTable::attach() {
    std::vector<image::ObjectEntry> entries;
    entries.reserve(objects_.size());
    for (const DeviceObject& o : objects_)
        entries.push_back({o.entryAddress, {o.hash, o.address, o.size, o.flags}});
    // match.objects holds one optional index into names_.objects for each entry, in the order of
    // objects_.
    SymbolMatch match = matchSymbols(names_, entries, {});
    byName_.clear();
    for (size_t i = 0; i < objects_.size(); ++i) {
        const std::optional<size_t> symbol = match.objects[i];
        // An object no symbol agrees with gets an empty name, so it stays out of byName_ and is
        // listed by its hash.
        objects_[i].name = symbol ? names_.objects[*symbol].name : std::string();
        if (!objects_[i].name.empty()) byName_.emplace(objects_[i].name, i);
    }
    disagreements_ = std::move(match.disagreements);
}

std::vector<std::string> ObjectTable::attachNames(std::vector<SymbolObject> names) {
    names_.objects = std::move(names);
    // If refresh() reread the table, read() has already attached the new names; otherwise they are
    // attached to the current table here.
    if (!refresh()) attach();
    return disagreements_;
}

const DeviceObject* ObjectTable::findHash(uint32_t hash) const {
    const auto found = byHash_.find(hash);
    return found == byHash_.end() ? nullptr : &objects_[found->second];
}

const DeviceObject* ObjectTable::find(std::string_view key) const {
    if (key.empty()) return nullptr;
    if (const auto named = byName_.find(std::string(key)); named != byName_.end())
        return &objects_[named->second];
    // Once a key parses as a hash key, its result stands even when no object has that hash; it is
    // not looked up again as a name.
    if (const auto hash = parseHashKey(key)) return findHash(*hash);
    return findHash(deviceHashOf(key));
}

}  // namespace brindlecor::server
