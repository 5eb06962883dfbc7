// How many of the server's open connections and connection slots each peer address holds, so that when
// either runs out, the one address that holds the most can be made to give one up rather than starve the
// others. Counts only; which connection goes is the connection pool's choice.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brindlecor::server {

struct PeerShare {
    int open = 0;       // connections held open
    int heldSlots = 0;  // connection slots held (requests being answered)
};

class PeerShares {
  public:
    // The share of this address, made when it holds nothing yet; stays valid until release() drops it.
    PeerShare& join(std::string_view address);
    // Drops the share of this address once it holds no connection.
    void release(std::string_view address);

    // The most open connections, and the most slots, that any one address holds; 0 when none holds any.
    int mostOpen() const;
    int mostHeldSlots() const;
    // The share of this address, or nullptr when it holds nothing.
    const PeerShare* find(std::string_view address) const;

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Node-based, so that a share stays where it is while others come and go.
    std::unordered_map<std::string, PeerShare, Hash, std::equal_to<>> shares_;
};

// Whether a newcomer whose address already holds `newcomer` of a resource should take one from the
// address that holds `most`: only when that leaves the holder with no less than the newcomer then has, so
// that shares even out and two addresses never take turns taking from each other.
constexpr bool takesFromTheMost(int most, int newcomer) {
    return most > newcomer + 1;
}

}  // namespace brindlecor::server
