#include "builder/definitions/first_by_hash.h"

namespace brindlecor::builder {

FirstByHash::FirstByHash(size_t expected) : bits_(4) {
    while ((size_t{1} << bits_) < 2 * expected) ++bits_;
    slots_.resize(size_t{1} << bits_);
}

// The slot that holds hash, or the empty one where it would go. The low bits of a name hash are its CRC,
// the high ones a byte sum and a length: the top bits of a multiplication mix them all into the slot number.
size_t FirstByHash::slotOf(int32_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t at =
        static_cast<size_t>((uint64_t{static_cast<uint32_t>(hash)} * 0x9E3779B97F4A7C15u) >> (64 - bits_));
    while (slots_[at].number != kEmpty && slots_[at].hash != hash) at = (at + 1) & mask;
    return at;
}

void FirstByHash::insert(int32_t hash, uint32_t number) {
    Slot& slot = slots_[slotOf(hash)];
    if (slot.number != kEmpty) return;
    slot = {hash, number};
    if (2 * ++size_ > slots_.size()) grow();
}

std::optional<uint32_t> FirstByHash::find(int32_t hash) const {
    const Slot& slot = slots_[slotOf(hash)];
    if (slot.number == kEmpty) return std::nullopt;
    return slot.number;
}

void FirstByHash::clear() {
    slots_.assign(slots_.size(), Slot{});
    size_ = 0;
}

void FirstByHash::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    ++bits_;
    for (const Slot& slot : old)
        if (slot.number != kEmpty) slots_[slotOf(slot.hash)] = slot;
}

}  // namespace brindlecor::builder
