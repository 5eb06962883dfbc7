/*
 * Tallies open connections and held slots per peer address text. join finds or makes a share,
 * callers change its counts through the returned reference, and release drops it once no
 * connection stays open. The two maxima scan every share.
 */
#include "server/connections/peer_shares.h"

#include <algorithm>

namespace brindlecor::server {

PeerShare& PeerShares::join(std::string_view address) {
    const auto found = shares_.find(address);
    if (found != shares_.end()) return found->second;
    // A new share starts at zero. Earlier references stay valid, since map nodes do not move.
    return shares_.emplace(std::string(address), PeerShare{}).first->second;
}

void PeerShares::release(std::string_view address) {
    const auto found = shares_.find(address);
    // Only open is checked, so a share that still counts heldSlots is dropped once open reaches 0
    // or less.
    if (found != shares_.end() && found->second.open <= 0) shares_.erase(found);
}

// The scan is linear in the number of addresses.
int PeerShares::mostOpen() const {
    int most = 0;
    for (const auto& [address, share] : shares_) most = std::max(most, share.open);
    return most;
}

int PeerShares::mostHeldSlots() const {
    int most = 0;
    for (const auto& [address, share] : shares_) most = std::max(most, share.heldSlots);
    return most;
}

const PeerShare* PeerShares::find(std::string_view address) const {
    const auto found = shares_.find(address);
    return found == shares_.end() ? nullptr : &found->second;
}

}  // namespace brindlecor::server
