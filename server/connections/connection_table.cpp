#include "server/connections/connection_table.h"

namespace brindlecor::server {

namespace {

// Read away at most this much after an answer: a peer still sending a request over the read size gets
// its answer rather than a reset, and one that keeps sending is closed.
constexpr size_t kDrainBytes = 1 << 20;

}  // namespace

bool beginDrain(ConnectionSockets& sockets, int fd) {
    char probe;
    if (sockets.receive(fd, &probe, 1, true) <= 0) return false;
    sockets.shutdownWrite(fd);
    return true;
}

bool drainInput(ConnectionSockets& sockets, int fd, size_t& drained) {
    char discard[16384];
    for (;;) {
        const ssize_t n = sockets.receive(fd, discard, sizeof discard, false);
        if (n > 0) {
            drained += static_cast<size_t>(n);
            if (drained > kDrainBytes) return false;
            continue;
        }
        if (n == -EINTR) continue;
        return wouldBlock(n);
    }
}

}  // namespace brindlecor::server
