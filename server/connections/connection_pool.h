// The emulated device's HTTP connections: the state of every accepted connection, the 255 slots that
// requests hold while they are answered, the order in which requests wait for a slot, the bound on open
// connections and the fair share of each peer address in both, the drain after a response, and the
// time-outs of silent and half-sent requests. Standard C++: it is driven by readiness events with the time
// passed in, and reaches the system only through ConnectionSockets, so that a test runs it on fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "server/connections/connection_sockets.h"
#include "server/connections/connection_table.h"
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

// One request as the pool hands it up, in the connection's own buffers: the bytes of one data arrival, with
// any short segment kept from before in front, and the connection's output, empty, into which the answer
// is written and from which it is sent.
struct ArrivedRequest {
    std::string_view peer;
    std::string_view bytes;
    std::string& response;  // what to send after HttpOutcome::Respond
    // For a record of requests: a number other than 0 comes back to sent() with the bytes of the response
    // that went out, once it has gone or the peer left before it had all of it.
    uint64_t record = 0;
};

// What the pool's owner does with what the connections bring.
class ConnectionHandler {
  public:
    virtual ~ConnectionHandler() = default;
    // A connection was accepted from this peer.
    virtual void visit(std::string_view peer) = 0;
    // Answers one data arrival of a connection: what to do with the connection, the response written into
    // the request's.
    virtual HttpOutcome answer(ArrivedRequest& request) = 0;
    // The response of a request given a record number has gone out, this many bytes of it.
    virtual void sent(uint64_t /*record*/, size_t /*bytes*/) {}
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
    bool startAccepting(int listener) { return table_.startAccepting(listener); }
    // Takes the listening socket out of the readiness set; the caller closes it.
    void stopAccepting() { table_.stopAccepting(); }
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
    // One connection's readiness.
    void serve(Connection& c, uint32_t ready, int64_t nowMs);
    void dataArrival(Connection& c, int64_t nowMs);
    // Reads what has arrived behind the kept segment; empty when nothing has (the connection may be closed).
    std::string_view readArrival(Connection& c, int64_t nowMs);
    void sendPending(Connection& c, int64_t nowMs);
    void finishResponse(Connection& c, int64_t nowMs);
    // Hands the handler back the record number of the response, with the bytes that went out.
    void reportSent(Connection& c);
    void drain(Connection& c);
    // letOthersIn: the place it leaves goes to a waiting connection; not when it is closed for a newcomer.
    void close(Connection& c, bool letOthersIn = true);

    ConnectionSockets& sockets_;
    ConnectionHandler& handler_;
    Limits limits_;
    ConnectionTable<Connection> table_;  // every open connection's state, kept for reuse
    std::deque<Connection*> waiting_;    // requests that arrived while every slot was busy, oldest first
    PeerShares shares_;
    int busySlots_ = 0;
    int open_ = 0;
    struct Newcomer {
        int fd;
        PeerAddress peer;
    };
    std::deque<Newcomer> waitingToEnter_;  // accepted at the bound, unread, oldest first
    int64_t now_ = 0;         // of the event being served, for the connections that closing one lets in
    std::string readBuffer_;  // where each arrival is read, behind the connection's kept segment
};

}  // namespace brindlecor::server
