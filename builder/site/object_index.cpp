#include "builder/site/object_index.h"

#include <algorithm>

#include "common/format/name_hash.h"

namespace brindlecor::builder {

ObjectIndex::ObjectIndex(const std::vector<ObjectRecord>& objects)
    : objects_(objects), byHash_(objects.size()) {
    for (size_t i = 0; i < objects.size(); ++i) byHash_.insert(objects[i].hash, static_cast<uint32_t>(i));
}

const ObjectRecord* ObjectIndex::find(std::string_view name) const {
    const std::optional<uint32_t> first = byHash_.find(calcHASH(name));
    if (!first) return nullptr;
    if (objects_[*first].name == name) return &objects_[*first];
    // Another name with the same hash came first: only a make that has failed already holds such a pair.
    const auto named = std::find_if(objects_.begin(), objects_.end(),
                                    [name](const ObjectRecord& object) { return object.name == name; });
    return named == objects_.end() ? nullptr : &*named;
}

}  // namespace brindlecor::builder
