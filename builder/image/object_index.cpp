#include "builder/image/object_index.h"

#include <algorithm>

#include "common/name_hash.h"

namespace brindlecor::builder {

namespace {

bool hashBefore(const std::pair<int32_t, const ObjectRecord*>& entry, int32_t hash) {
    return entry.first < hash;
}

}  // namespace

ObjectIndex::ObjectIndex(const std::vector<ObjectRecord>& objects) {
    byHash_.reserve(objects.size());
    for (const ObjectRecord& object : objects) byHash_.emplace_back(object.hash, &object);
    // Records of one hash keep their order: the pointers into the table rise with it.
    std::sort(byHash_.begin(), byHash_.end());
}

const ObjectRecord* ObjectIndex::find(std::string_view name) const {
    const int32_t hash = calcHASH(name);
    for (auto it = std::lower_bound(byHash_.begin(), byHash_.end(), hash, hashBefore);
         it != byHash_.end() && it->first == hash; ++it) {
        if (it->second->name == name) return it->second;
    }
    return nullptr;
}

bool ObjectIndex::holdsHash(int32_t hash) const {
    const auto it = std::lower_bound(byHash_.begin(), byHash_.end(), hash, hashBefore);
    return it != byHash_.end() && it->first == hash;
}

}  // namespace brindlecor::builder
