#include "server/emulation/object_table.h"

namespace brindlecor::server {

bool ObjectTable::refresh() {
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
    attach();
}

void ObjectTable::attach() {
    NameMatch match = matchNames(objects_, names_);
    byName_.clear();
    for (size_t i = 0; i < objects_.size(); ++i) {
        objects_[i].name = std::move(match.names[i]);
        if (!objects_[i].name.empty()) byName_.emplace(objects_[i].name, i);
    }
    disagreements_ = std::move(match.disagreements);
}

std::vector<NameDisagreement> ObjectTable::attachNames(std::vector<ObjectName> names) {
    names_ = std::move(names);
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
    if (const auto hash = parseHashKey(key)) return findHash(*hash);
    return findHash(deviceHashOf(key));
}

}  // namespace brindlecor::server
