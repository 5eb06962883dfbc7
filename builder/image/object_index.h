// The object table as the site walk looks it up: a page reference finds its object by name, and a site
// file's hash must not be an object's. Built once per walk, a sorted array rather than a node per object.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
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
    using Entry = std::pair<int32_t, const ObjectRecord*>;
    std::vector<Entry> byHash_;  // by hash, and in declaration order within one hash
};

}  // namespace brindlecor::builder
