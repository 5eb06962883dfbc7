// The emulated device's HTTP connections: the state of every accepted connection, the 255 slots that
// requests hold while they are served, the order in which requests wait for a slot, the bound on open
// connections, the drain after a response and the idle time-out. Standard C++: it is driven by readiness
// events with the time passed in, and reaches the system only through ConnectionSockets, so that a test
// runs it on fakes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/emulation/http_responder.h"

namespace brindlecor::server {

// The most requests served at once: a connection takes one of these slots when its request arrives, and a
// request that finds them all busy waits for one.
constexpr int kMaxConnectionSlots = 255;
// The most connections held open at once (slots or not), kept under the descriptor limit; beyond them new
// connections wait in the kernel's listen queue until one closes.
constexpr int kMaxOpenConnections = 4096;

// The readiness a set reports, with the values epoll gives them.
constexpr uint32_t kReadable = 0x001;
constexpr uint32_t kWritable = 0x004;
constexpr uint32_t kFailed = 0x008;
constexpr uint32_t kHungUp = 0x010;

// Laid out as the kernel reports readiness (packed on x86-64, as the kernel's record is there), so that a
// batch is read straight into an array of them; no initial values, for the same reason.
struct
#if defined(__x86_64__)
    [[gnu::packed]]
#endif
    ReadyEvent {
    uint32_t events;
    uint64_t tag;  // what the descriptor was watched with
};

// A peer's address as dotted text (IPv4, or IPv6 when it is not a mapped IPv4 one).
struct PeerAddress {
    char text[46] = {};
    size_t length = 0;
    std::string_view view() const { return {text, length}; }
};

// What the pool asks of the system: the connections' sockets and the readiness set that reports on them.
// Each call that can fail returns -errno, as the system call it stands for would set it.
class ConnectionSockets {
  public:
    virtual ~ConnectionSockets() = default;
    // The next connection waiting on the listening socket, with its peer: its descriptor, or -errno
    // (-EAGAIN when none is waiting).
    virtual int accept(int listener, PeerAddress& peer) = 0;
    // Bytes read without waiting (0 when the peer has closed), or -errno; peek leaves them to be read again.
    virtual ssize_t receive(int fd, char* buffer, size_t size, bool peek) = 0;
    // Bytes the socket took without waiting, or -errno.
    virtual ssize_t send(int fd, const char* data, size_t size) = 0;
    virtual void shutdownWrite(int fd) = 0;
    // Closing also takes the descriptor out of the readiness set.
    virtual void close(int fd) = 0;
    // Asks the readiness set to report these events of fd with this tag, adding fd to it first when join;
    // false when the set refuses. Failure and hang-up are reported whatever is asked for.
    virtual bool watch(int fd, uint32_t events, uint64_t tag, bool join) = 0;
    virtual void unwatch(int fd) = 0;
    // The events ready now, at most out.size() of them; never waits. Returns how many were stored.
    virtual size_t ready(std::span<ReadyEvent> out) = 0;
};

// What the pool's owner does with what the connections bring.
class ConnectionHandler {
  public:
    virtual ~ConnectionHandler() = default;
    // A connection was accepted from this peer.
    virtual void visit(std::string_view peer) = 0;
    // One data arrival of a connection, with any short segment kept from before in front.
    virtual HttpOutcome handle(std::string_view request) = 0;
    // The bytes to send after HttpOutcome::Respond.
    virtual const std::string& response() const = 0;
};

class ConnectionPool {
  public:
    struct Limits {
        int openBound = kMaxOpenConnections;  // connections held open at once
        int64_t idleTimeoutMs = 10000;        // for a connection without a request answered
    };

    ConnectionPool(ConnectionSockets& sockets, ConnectionHandler& handler, Limits limits);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Accepts connections from this listening socket from now on; false when the readiness set refuses it.
    bool startAccepting(int listener);
    // Takes the listening socket out of the readiness set; the caller closes it.
    void stopAccepting();
    // Serves every event the readiness set holds now; nowMs is the time of a monotonic clock.
    void serviceReadiness(int64_t nowMs);
    // Closes the connections that have been idle, stalled or draining too long, and resumes accepting that
    // paused for want of descriptors or memory.
    void sweep(int64_t nowMs);
    // Closes every connection, from the highest kept state down.
    void closeAll();

  private:
    struct Connection;

    void acceptPending(int64_t nowMs);
    void adopt(int fd, const PeerAddress& peer, int64_t nowMs);
    void watchListener(bool on);
    bool watch(Connection& c, uint32_t events);  // false: the set refused, and the connection is closed
    bool takeSlot(Connection& c);
    void releaseSlot(Connection& c);
    void dataArrival(Connection& c, int64_t nowMs);
    void sendPending(Connection& c, int64_t nowMs);
    void finishResponse(Connection& c, int64_t nowMs);
    void drain(Connection& c);
    void close(Connection& c);

    ConnectionSockets& sockets_;
    ConnectionHandler& handler_;
    Limits limits_;
    std::vector<std::unique_ptr<Connection>> connections_;  // every open connection's state, kept for reuse
    std::vector<Connection*> free_;                         // those without a connection now
    std::deque<Connection*> waiting_;  // requests that arrived while every slot was busy, oldest first
    int listener_ = -1;
    bool acceptWatched_ = false;
    int busySlots_ = 0;
    int open_ = 0;
    std::string readBuffer_;
};

}  // namespace brindlecor::server
