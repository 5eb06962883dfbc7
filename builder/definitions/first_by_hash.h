// The first of the numbered entries filed under each 32-bit name hash: the definitions compiler's check for
// a second object with a hash, and the site walk's lookups, thousands a make. An open table of (hash,
// number) pairs that doubles as it fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brindlecor::builder {

class FirstByHash {
  public:
    // Room for `expected` entries before the table first grows.
    explicit FirstByHash(size_t expected = 0);

    // Files number under hash unless the hash has a number already.
    void insert(int32_t hash, uint32_t number);
    // The number first filed under hash, if any.
    std::optional<uint32_t> find(int32_t hash) const;
    void clear();
    size_t size() const { return size_; }

  private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        int32_t hash = 0;
        uint32_t number = kEmpty;
    };

    size_t slotOf(int32_t hash) const;
    void grow();

    std::vector<Slot> slots_;  // 2^bits_ of them, at most half taken
    int bits_ = 0;
    size_t size_ = 0;
};

}  // namespace brindlecor::builder
