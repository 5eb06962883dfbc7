// The object table as the site walk looks it up: a page reference finds its object by name, and a site
// file's hash must not be an object's. Built once per walk, a sorted array rather than a node per object.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "builder/definitions/build_state.h"

namespace brindlecor::builder {

class ObjectIndex {
  public:
    // The records must outlive the index; each carries the hash of its name.
    explicit ObjectIndex(const std::vector<ObjectRecord>& objects);

    // The first record declared with the name (lower case), or null.
    const ObjectRecord* find(std::string_view name) const;
    // True when an object has the hash.
    bool holdsHash(int32_t hash) const;

  private:
    static uint64_t keyOf(int32_t hash, size_t index) {
        return uint64_t{static_cast<uint32_t>(hash)} << 32 | index;
    }

    const std::vector<ObjectRecord>& objects_;
    std::vector<uint64_t> keys_;  // hash << 32 | index of the record, sorted: by hash, then declaration order
};

}  // namespace brindlecor::builder
