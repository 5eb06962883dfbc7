// The control interface's connections: each request's head read first (at most kMaxControlHead bytes) and
// judged before any byte of its body is read, a refusal sent at once and the connection closed, an answer
// sent and the connection kept for the next request (HTTP/1.1) or closed (HTTP/1.0, "Connection: close"),
// event streams held open, and the bounds that keep a client from exhausting it: connections and streams
// in number, bytes a stream has not taken, and time-outs for silent, half-sent and stalled connections.
// Standard C++ over the same ConnectionSockets as the device's port (server/connections/connection_pool.h),
// driven by readiness events with the time passed in, so that a test runs it on fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/connections/connection_sockets.h"
#include "server/connections/connection_table.h"
#include "server/control/control_api.h"

namespace brindlecor::server {

// The most control connections open at once, event streams among them: the descriptors they take are
// kept out of those of the device's port (openConnectionBound).
constexpr int kMaxControlConnections = 128;
// The descriptors the control interface may hold: its connections, its listener and its readiness set.
constexpr int kControlDescriptors = kMaxControlConnections + 2;
// The most event streams at once, and of them the most live-reload streams, which any page may open: the
// streams that carry the token always find room.
constexpr int kMaxControlStreams = 64;
constexpr int kMaxLiveReloadStreams = 32;

struct ControlLimits {
    int connections = kMaxControlConnections;
    int streams = kMaxControlStreams;
    int liveReloadStreams = kMaxLiveReloadStreams;
    int64_t idleMs = 5000;              // a connection with no request under way
    int64_t requestMs = 5000;           // from a request's first byte to its last
    int64_t answerMs = 10000;           // an answer the client has not taken by then
    size_t streamBacklog = 256 * 1024;  // bytes a stream has not taken, besides what the system holds:
    int streamSendBuffer = 64 * 1024;   // what it may hold (it takes about twice this)
    int64_t streamStallMs = 30000;      // a stream that has taken none of its bytes for this long
    // At the bound, the most connections that give way to newcomers between two sweeps; beyond that,
    // newcomers wait in the kernel until a connection closes or the next sweep, so that clients that
    // connect again as soon as they are closed cost next to nothing.
    int evictionsPerSweep = 1024;
};

// What the connections ask of the interface.
class ControlHandler {
  public:
    virtual ~ControlHandler() = default;
    // The head is in: a refusal to send at once (the connection then closes), or nothing to go on.
    virtual std::optional<ControlAnswer> judge(const ControlRequest& head) = 0;
    // The whole request, with its body.
    virtual ControlAnswer handle(const ControlRequest& request) = 0;
    // Just before a stream opens: what happened until now is told to the streams open now.
    virtual void streamOpening() {}
    // A stream opened or closed: streamKinds() may have changed.
    virtual void streamsChanged() {}
};

class ControlConnections {
  public:
    ControlConnections(ConnectionSockets& sockets, ControlHandler& handler, ControlLimits limits = {});
    ~ControlConnections();
    ControlConnections(const ControlConnections&) = delete;
    ControlConnections& operator=(const ControlConnections&) = delete;

    // Accepts connections from this listening socket from now on; false when the readiness set refuses it.
    bool startAccepting(int listener) { return table_.startAccepting(listener); }
    void stopAccepting() { table_.stopAccepting(); }
    // Serves every event the readiness set holds now; nowMs is the time of a monotonic clock.
    void serviceReadiness(int64_t nowMs);
    // Closes the connections that have been silent, half-sent or stalled too long, and resumes accepting
    // that paused for want of descriptors.
    void sweep(int64_t nowMs);
    int64_t sweepIntervalMs() const;
    void closeAll();

    // Adds bytes to every open stream of one of these kinds (ControlAnswer::kinds); flush() sends them. A
    // stream that would hold more than the limit of bytes it has not taken is closed.
    void publish(unsigned kinds, std::string_view bytes);
    void flush(int64_t nowMs);

    // The kinds the open streams ask for, or-ed together.
    unsigned streamKinds() const;
    int openConnections() const { return open_; }
    int openStreams() const { return streams_; }

  private:
    struct Connection;

    void acceptPending(int64_t nowMs);
    void adopt(int fd, int64_t nowMs);
    // The connection that gives way to a newcomer at the bound: the oldest that is winding down, else the
    // oldest without an answer or a stream under way; nullptr when every one has one, or when as many
    // gave way since the last sweep as the limits allow.
    Connection* victim() const;
    bool watch(Connection& c, uint32_t events);  // false: the set refused, and the connection is closed
    void readable(Connection& c, int64_t nowMs);
    // Up to size bytes into buffer_ (a peek leaves them on the socket): 0 when none have come, and then
    // the connection is closed if its peer has gone or its socket failed.
    size_t receiveSome(Connection& c, size_t size, bool peek);
    void readHead(Connection& c, int64_t nowMs);
    void headIn(Connection& c, ControlRequest head, int64_t nowMs);
    void readBody(Connection& c, int64_t nowMs);
    void requestIn(Connection& c, int64_t nowMs);
    void answer(Connection& c, const ControlAnswer& a, bool keepOpen, int64_t nowMs);
    void openStream(Connection& c, const ControlAnswer& a, int64_t nowMs);
    void sendPending(Connection& c, int64_t nowMs);
    void answerSent(Connection& c, int64_t nowMs);
    void drain(Connection& c);
    void close(Connection& c);

    ConnectionSockets& sockets_;
    ControlHandler& handler_;
    ControlLimits limits_;
    ConnectionTable<Connection> table_;  // every connection's state, kept for reuse
    int open_ = 0;
    int streams_ = 0;
    int liveReloadStreams_ = 0;
    int evictionsLeft_ = 0;
    int64_t now_ = 0;  // of the latest call that brought the time
    std::string buffer_;
};

}  // namespace brindlecor::server
