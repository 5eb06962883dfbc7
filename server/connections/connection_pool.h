// The emulated device's HTTP connections: the state of every accepted connection, the 255 slots that
// requests hold while they are answered, the order in which requests wait for a slot, the bound on open
// connections and the fair share of each peer address in both, the drain after a response, and the
// time-outs of silent and half-sent requests. Standard C++: it is driven by readiness events with the time
// passed in, and reaches the system only through ConnectionSockets, so that a test runs it on fakes.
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

#include "server/connections/peer_shares.h"
#include "server/emulation/http_responder.h"

namespace brindlecor::server {

// The most requests answered at once: a connection holds one of these slots from the data arrival that
// brings a request until its response has gone out, and a request that finds them all busy waits for one.
// A request still arriving (too short to tell, or not a request) holds none, whatever its peer does.
constexpr int kMaxConnectionSlots = 255;
// The most connections held open at once (slots or not), kept under the descriptor limit. A connection
// that comes at the bound takes the place of the oldest silent or half-sent connection of an address that
// holds more than its share; else it waits, unread, among the few that are let in as connections close;
// else it takes the place of one of its own address's; else it is closed.
constexpr int kMaxOpenConnections = 4096;
// How many connections beyond the bound wait to be let in (taken from the descriptors kept in reserve).
constexpr int kMaxWaitingToEnter = 16;
// A connection that has sent part of a request (a few bytes of it, or something that is no request) is
// closed this long after its first bytes, or at the idle time-out if that comes first: a request that
// does not fit in one segment follows within a round trip or two, and a peer that trickles bytes to hold
// connections open gets no more time than that.
constexpr int64_t kHalfSentTimeoutMs = 3000;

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
    // Caps what the system holds unsent for the socket (for a connection that stays open to be written to,
    // whose client may stop reading); not asked by default.
    virtual void limitSendBuffer(int /*fd*/, int /*bytes*/) {}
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
    // For a record of requests: handle() took a request of this peer with this outcome (any but
    // KeepWaiting). A number other than 0 comes back to sent() with the bytes of the response that went
    // out, once it has gone or the peer left before it had all of it. Nothing is recorded by default.
    virtual uint64_t handled(std::string_view /*peer*/, std::string_view /*request*/,
                             HttpOutcome /*outcome*/) {
        return 0;
    }
    virtual void sent(uint64_t /*handledNumber*/, size_t /*bytes*/) {}
};

class ConnectionPool {
  public:
    struct Limits {
        int openBound = kMaxOpenConnections;             // connections held open at once
        int64_t idleTimeoutMs = 10000;                   // for a connection without a request answered
        int64_t halfSentTimeoutMs = kHalfSentTimeoutMs;  // from the first bytes of one not yet answered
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
    // Closes the connections that have been idle, half-sent, stalled or draining too long, and resumes
    // accepting that paused for want of descriptors or memory.
    void sweep(int64_t nowMs);
    // How often sweep() should run for its time-outs to be kept to within a quarter of the shorter one.
    int64_t sweepIntervalMs() const;
    // Closes every connection, from the highest kept state down.
    void closeAll();

  private:
    struct Connection;

    void acceptPending(int64_t nowMs);
    void adopt(int fd, const PeerAddress& peer, int64_t nowMs);
    // A connection accepted at the bound: let in, set waiting, or closed (see kMaxOpenConnections).
    void atTheBound(int fd, const PeerAddress& peer, int64_t nowMs);
    // After a connection closed: the waiting ones are let in while there is room, and accepting resumes.
    void resumeAccepting(int64_t nowMs);
    void watchListener(bool on);
    bool watch(Connection& c, uint32_t events);  // false: the set refused, and the connection is closed
    bool takeSlot(Connection& c);
    void releaseSlot(Connection& c);
    void waitForSlot(Connection& c);
    // The connection to close so that a newcomer from this address gets in: the oldest silent or half-sent
    // one of the address holding the most open connections, when it holds more than its share (or, with
    // ownAddress, of the newcomer's own address); nullptr when there is none.
    Connection* openVictimFor(std::string_view address, bool ownAddress = false);
    // Likewise for a slot: the oldest stalled response of the address holding the most slots.
    Connection* slotVictimFor(const Connection& waiting);
    // The open connection accepted first of those wanted; nullptr when none is.
    template <typename Wanted>
    Connection* oldestOpen(Wanted wanted) const;
    void dataArrival(Connection& c, int64_t nowMs);
    void sendPending(Connection& c, int64_t nowMs);
    void finishResponse(Connection& c, int64_t nowMs);
    // Hands the handler back the number handled() gave for the response, with the bytes that went out.
    void reportSent(Connection& c);
    void drain(Connection& c);
    // letOthersIn: the place it leaves goes to a waiting connection; not when it is closed for a newcomer.
    void close(Connection& c, bool letOthersIn = true);

    ConnectionSockets& sockets_;
    ConnectionHandler& handler_;
    Limits limits_;
    std::vector<std::unique_ptr<Connection>> connections_;  // every open connection's state, kept for reuse
    std::vector<Connection*> free_;                         // those without a connection now
    std::deque<Connection*> waiting_;  // requests that arrived while every slot was busy, oldest first
    PeerShares shares_;
    int listener_ = -1;
    bool acceptWatched_ = false;
    int busySlots_ = 0;
    int open_ = 0;
    uint64_t accepted_ = 0;
    struct Newcomer {
        int fd;
        PeerAddress peer;
    };
    std::deque<Newcomer> waitingToEnter_;  // accepted at the bound, unread, oldest first
    int64_t now_ = 0;  // of the event being served, for the connections that closing one lets in
    std::string readBuffer_;
};

}  // namespace brindlecor::server
