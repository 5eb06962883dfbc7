// The object table as the site walk looks it up: a page reference finds its object by name, and a site
// file's hash must not be an object's. Built once per walk.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "builder/definitions/build_state.h"
#include "builder/definitions/first_by_hash.h"

namespace brindlecor::builder {

class ObjectIndex {
  public:
    // The records must outlive the index; each carries the hash of its name.
    explicit ObjectIndex(const std::vector<ObjectRecord>& objects);

    // The first record declared with the name (lower case), or null.
    const ObjectRecord* find(std::string_view name) const;
    // True when an object has the hash.
    bool holdsHash(int32_t hash) const { return byHash_.find(hash).has_value(); }

  private:
    const std::vector<ObjectRecord>& objects_;
    FirstByHash byHash_;
};

}  // namespace brindlecor::builder
