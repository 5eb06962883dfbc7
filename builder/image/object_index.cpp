/*
 * Indexes the object records by name hash in one sorted array of 64-bit keys, with the hash in the
 * high half and the record's index in the low half. A lookup is then a binary search followed by a
 * short scan over equal hashes.
 */
#include "builder/image/object_index.h"

#include <algorithm>

#include "common/name_hash.h"

namespace brindlecor::builder {

ObjectIndex::ObjectIndex(const std::vector<ObjectRecord>& objects) : objects_(objects) {
    keys_.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) keys_.push_back(keyOf(objects[i].hash, i));
    std::sort(keys_.begin(), keys_.end());
}

const ObjectRecord* ObjectIndex::find(std::string_view name) const {
    const int32_t hash = calcHASH(name);
    // Index 0 gives the smallest key for the hash, so lower_bound lands on that hash's first
    // record; records that share a hash are told apart by name, in declaration order.
    for (auto it = std::lower_bound(keys_.begin(), keys_.end(), keyOf(hash, 0));
         it != keys_.end() && *it >> 32 == static_cast<uint32_t>(hash); ++it) {
        const ObjectRecord& object = objects_[static_cast<uint32_t>(*it)];
        if (object.name == name) return &object;
    }
    return nullptr;
}

bool ObjectIndex::holdsHash(int32_t hash) const {
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), keyOf(hash, 0));
    return it != keys_.end() && *it >> 32 == static_cast<uint32_t>(hash);
}

}  // namespace brindlecor::builder
