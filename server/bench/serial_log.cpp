/*
 * Keeps each direction in its own string that grows to kSerialLogSize and is then overwritten in
 * place from next, so bytes() rebuilds the oldest-first order by splitting at next. Totals count
 * every recorded byte and survive clear(), and the listener gets each record's full bytes, even
 * those too long to keep.
 */
#include "server/bench/serial_log.h"

#include <algorithm>

namespace brindlecor::server {

void SerialLog::record(SerialDirection direction, std::string_view bytes) {
    // Empty input changes nothing and is not passed to the listener.
    if (bytes.empty()) return;
    Way& w = way(direction);
    w.total += bytes.size();
    // Only the last kSerialLogSize bytes can stay.
    std::string_view kept = bytes.substr(bytes.size() - std::min(bytes.size(), kSerialLogSize));
    const size_t room = kSerialLogSize - w.ring.size();
    const size_t appended = std::min(room, kept.size());
    w.ring.append(kept.substr(0, appended));
    kept.remove_prefix(appended);
    while (!kept.empty()) {
        // A full ring with next at 65530 taking 10 bytes writes 6 at the end and 4 at the start,
        // leaving next at 4.
        const size_t n = std::min(kept.size(), kSerialLogSize - w.next);
        w.ring.replace(w.next, n, kept.substr(0, n));
        w.next = (w.next + n) % kSerialLogSize;
        kept.remove_prefix(n);
    }
    if (listener_) listener_(direction, bytes);
}

std::string SerialLog::bytes(SerialDirection direction) const {
    const Way& w = way(direction);
    if (w.ring.size() < kSerialLogSize) return w.ring;
    return w.ring.substr(w.next) + w.ring.substr(0, w.next);
}

void SerialLog::clear() {
    for (Way* w : {&received_, &sent_}) {
        w->ring.clear();
        w->next = 0;
    }
}

}  // namespace brindlecor::server
