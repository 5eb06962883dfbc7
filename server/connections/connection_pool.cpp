#include "server/connections/connection_pool.h"

#include <algorithm>
#include <cerrno>

namespace brindlecor::server {

namespace {

// A response still unsent this many idle periods after its connection came in has a peer that stopped
// reading.
constexpr int64_t kStalledResponseFactor = 6;
// After its response, a connection that is still sending (a request over the read size) is read and
// discarded this long, and at most this much, so that the peer gets the response rather than a reset.
constexpr int64_t kDrainMs = 1000;
constexpr size_t kDrainBytes = 1 << 20;
// Readiness events taken per call, and connections accepted per readiness of the listener, so that
// accepting and answering take turns under load.
constexpr size_t kEventBatch = 256;
constexpr int kAcceptBatch = 64;
// The most one read of a request takes.
constexpr size_t kMaxRead = 65536;
// The readiness tag of the listening socket; a connection's tag is its state's generation and index.
constexpr uint64_t kListenerTag = ~uint64_t{0};

bool wouldBlock(ssize_t n) {
    return n == -EAGAIN || n == -EWOULDBLOCK;
}

}  // namespace

// The state of one connection, kept from one connection to the next. The readiness set reports on every
// descriptor at once, so that a wake of the event loop costs the same with thousands of connections open
// as with ten, and a request costs little more than its accept, read, write and close.
struct ConnectionPool::Connection {
    int fd = -1;
    uint32_t index = 0;  // in connections_
    uint32_t generation =
        0;                  // counts the connections this state has held; stale readiness carries an old one
    uint32_t watching = 0;  // the events asked for
    std::string pending;    // a short first segment kept for the next one
    std::string output;     // response bytes the socket has not taken yet
    size_t outputSent = 0;
    int64_t acceptedAt = 0;
    int64_t begunAt = 0;      // when its first bytes came
    uint64_t acceptedAs = 0;  // its place in the order of every connection accepted
    PeerShare* share = nullptr;
    PeerAddress peer;
    bool begun = false;  // bytes have come
    bool answered = false;
    bool inSlot = false;    // holds one of the kMaxConnectionSlots
    bool queued = false;    // in waiting_, its reads paused
    bool draining = false;  // answered; reading what the peer still sends until it closes
    size_t drained = 0;
    int64_t drainSince = 0;
    uint64_t handledNumber = 0;  // of the response being sent, for sent()

    // A response the peer is not taking.
    bool stalled() const { return answered && !draining && outputSent < output.size(); }
    // Holding nothing that another peer waits for, nor a request that is being answered.
    bool evictable() const { return !answered && !inSlot && !queued; }

    uint64_t tag() const { return (uint64_t{generation} << 32) | index; }
};

ConnectionPool::ConnectionPool(ConnectionSockets& sockets, ConnectionHandler& handler, Limits limits)
    : sockets_(sockets), handler_(handler), limits_(limits) {}

ConnectionPool::~ConnectionPool() {
    closeAll();
}

bool ConnectionPool::startAccepting(int listener) {
    stopAccepting();
    if (!sockets_.watch(listener, kReadable, kListenerTag, true)) return false;
    listener_ = listener;
    acceptWatched_ = true;
    return true;
}

void ConnectionPool::stopAccepting() {
    if (listener_ >= 0) sockets_.unwatch(listener_);
    listener_ = -1;
    acceptWatched_ = false;
}

void ConnectionPool::closeAll() {
    // First, so that the connections closing below do not let them in.
    for (const Newcomer& n : waitingToEnter_) sockets_.close(n.fd);
    waitingToEnter_.clear();
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) close(**it);
}

int64_t ConnectionPool::sweepIntervalMs() const {
    return std::clamp<int64_t>(std::min(limits_.idleTimeoutMs, limits_.halfSentTimeoutMs) / 4, 100, 1000);
}

void ConnectionPool::watchListener(bool on) {
    if (listener_ < 0 || on == acceptWatched_) return;
    if (sockets_.watch(listener_, on ? kReadable : 0u, kListenerTag, false)) acceptWatched_ = on;
}

bool ConnectionPool::watch(Connection& c, uint32_t events) {
    if (c.watching == events) return true;
    if (!sockets_.watch(c.fd, events, c.tag(), false)) {
        close(c);  // a connection the set cannot watch would never be served
        return false;
    }
    c.watching = events;
    return true;
}

void ConnectionPool::serviceReadiness(int64_t nowMs) {
    now_ = nowMs;
    ReadyEvent events[kEventBatch];
    const size_t n = sockets_.ready(events);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t tag = events[i].tag;
        if (tag == kListenerTag) {
            acceptPending(nowMs);
            continue;
        }
        const uint32_t index = static_cast<uint32_t>(tag);
        if (index >= connections_.size()) continue;
        Connection& c = *connections_[index];
        // Readiness of a connection closed earlier in this batch, whose state may hold another by now.
        if (c.fd < 0 || c.tag() != tag) continue;
        const uint32_t ready = events[i].events;
        if ((ready & kReadable) && (c.watching & kReadable)) {
            dataArrival(c, nowMs);
        } else if ((ready & kWritable) && (c.watching & kWritable)) {
            sendPending(c, nowMs);
        } else if (ready & (kFailed | kHungUp)) {
            // Reported even while nothing is asked for (a request waiting for a slot): the peer is gone.
            close(c);
        }
    }
}

void ConnectionPool::acceptPending(int64_t nowMs) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        PeerAddress peer;
        const int fd = sockets_.accept(listener_, peer);
        if (fd < 0) {
            if (fd == -EINTR || fd == -ECONNABORTED) continue;
            // Out of descriptors or memory: accepting waits until a connection closes, or the next sweep.
            if (fd == -EMFILE || fd == -ENFILE || fd == -ENOBUFS || fd == -ENOMEM) watchListener(false);
            return;  // otherwise the queue is empty for now
        }
        if (open_ < limits_.openBound) {
            adopt(fd, peer, nowMs);
        } else {
            atTheBound(fd, peer, nowMs);
        }
    }
}

void ConnectionPool::atTheBound(int fd, const PeerAddress& peer, int64_t nowMs) {
    // Accepting goes on at the bound, so that the connections of one address that fill the listen queue
    // cannot keep another address's behind them.
    if (Connection* victim = openVictimFor(peer.view())) {
        close(*victim, false);
        adopt(fd, peer, nowMs);
    } else if (waitingToEnter_.size() < static_cast<size_t>(kMaxWaitingToEnter)) {
        waitingToEnter_.push_back({fd, peer});
    } else if (Connection* own = openVictimFor(peer.view(), true)) {
        close(*own, false);
        adopt(fd, peer, nowMs);
    } else {
        sockets_.close(fd);
    }
}

void ConnectionPool::adopt(int fd, const PeerAddress& peer, int64_t nowMs) {
    handler_.visit(peer.view());
    // Every connection is accepted at once; it takes a slot only when its request arrives.
    Connection* c = nullptr;
    if (!free_.empty()) {
        c = free_.back();
        free_.pop_back();
    } else {
        auto added = std::make_unique<Connection>();
        added->index = static_cast<uint32_t>(connections_.size());
        c = added.get();
        connections_.push_back(std::move(added));
    }
    c->fd = fd;
    ++c->generation;
    c->pending.clear();
    c->output.clear();
    c->outputSent = 0;
    c->begun = false;
    c->answered = false;
    c->inSlot = false;
    c->queued = false;
    c->draining = false;
    c->drained = 0;
    c->handledNumber = 0;
    c->acceptedAt = nowMs;
    c->acceptedAs = ++accepted_;
    c->peer = peer;
    c->share = &shares_.join(peer.view());
    ++c->share->open;
    c->watching = kReadable;
    ++open_;
    if (!sockets_.watch(fd, kReadable, c->tag(), true)) close(*c);  // no memory left to watch it
}

void ConnectionPool::resumeAccepting(int64_t nowMs) {
    while (open_ < limits_.openBound && !waitingToEnter_.empty()) {
        // The one whose address holds the fewest goes first, of those the one that has waited longest.
        auto next = waitingToEnter_.begin();
        int fewest = -1;
        for (auto it = waitingToEnter_.begin(); it != waitingToEnter_.end(); ++it) {
            const PeerShare* share = shares_.find(it->peer.view());
            const int held = share ? share->open : 0;
            if (fewest < 0 || held < fewest) {
                fewest = held;
                next = it;
            }
        }
        const Newcomer entering = *next;
        waitingToEnter_.erase(next);
        adopt(entering.fd, entering.peer, nowMs);
    }
    watchListener(true);
}

template <typename Wanted>
ConnectionPool::Connection* ConnectionPool::oldestOpen(Wanted wanted) const {
    Connection* oldest = nullptr;
    for (const auto& c : connections_)
        if (c->fd >= 0 && wanted(*c) && (!oldest || c->acceptedAs < oldest->acceptedAs)) oldest = c.get();
    return oldest;
}

ConnectionPool::Connection* ConnectionPool::openVictimFor(std::string_view address, bool ownAddress) {
    const PeerShare* own = shares_.find(address);
    if (ownAddress) return oldestOpen([own](const Connection& c) { return c.share == own && c.evictable(); });
    const int most = shares_.mostOpen();
    if (!takesFromTheMost(most, own ? own->open : 0)) return nullptr;
    // Of several addresses that hold as many, the one whose connection has waited longest gives way.
    return oldestOpen([most](const Connection& c) { return c.share->open == most && c.evictable(); });
}

ConnectionPool::Connection* ConnectionPool::slotVictimFor(const Connection& waiting) {
    const int most = shares_.mostHeldSlots();
    if (!takesFromTheMost(most, waiting.share->heldSlots)) return nullptr;
    return oldestOpen([most](const Connection& c) { return c.share->heldSlots == most && c.stalled(); });
}

bool ConnectionPool::takeSlot(Connection& c) {
    if (c.inSlot) return true;
    if (busySlots_ >= kMaxConnectionSlots) return false;
    c.inSlot = true;
    ++c.share->heldSlots;
    ++busySlots_;
    return true;
}

void ConnectionPool::releaseSlot(Connection& c) {
    if (!c.inSlot) return;
    c.inSlot = false;
    --c.share->heldSlots;
    --busySlots_;
    // The oldest waiting request takes the slot, held for it until reading it again brings it to
    // dataArrival, so that no request arriving meanwhile takes it first.
    while (!waiting_.empty()) {
        Connection* next = waiting_.front();
        waiting_.pop_front();
        if (next->fd < 0 || !next->queued) continue;
        next->queued = false;
        takeSlot(*next);
        watch(*next, kReadable);
        break;
    }
}

void ConnectionPool::waitForSlot(Connection& c) {
    // The request stays in the kernel's buffer until a slot frees.
    if (!watch(c, 0)) return;
    c.queued = true;
    waiting_.push_back(&c);
    // A peer that holds more slots than its share with responses it does not take gives one up.
    if (Connection* victim = slotVictimFor(c)) close(*victim);
}

void ConnectionPool::close(Connection& c, bool letOthersIn) {
    if (c.fd < 0) return;
    reportSent(c);
    releaseSlot(c);
    sockets_.close(c.fd);
    c.fd = -1;
    c.watching = 0;
    c.queued = false;
    c.draining = false;
    c.pending.clear();
    c.output.clear();
    c.outputSent = 0;
    --c.share->open;
    shares_.release(c.peer.view());
    c.share = nullptr;
    free_.push_back(&c);
    --open_;
    if (letOthersIn) resumeAccepting(now_);
}

void ConnectionPool::dataArrival(Connection& c, int64_t nowMs) {
    if (c.fd < 0) return;
    if (c.draining) {
        drain(c);
        return;
    }
    if (!takeSlot(c)) {
        waitForSlot(c);
        return;
    }
    // All that is there now is one text, behind a short segment kept from before. The buffer only ever
    // grows, so that a read does not first clear what it is about to overwrite.
    const size_t kept = c.pending.size();
    if (readBuffer_.size() < kept + kMaxRead) readBuffer_.resize(kept + kMaxRead);
    std::copy(c.pending.begin(), c.pending.end(), readBuffer_.begin());
    c.pending.clear();
    const ssize_t n = sockets_.receive(c.fd, readBuffer_.data() + kept, kMaxRead, false);
    if (wouldBlock(n) || n == -EINTR) {
        c.pending.assign(readBuffer_.data(), kept);
        releaseSlot(c);
        return;
    }
    if (n <= 0) {
        // The peer has closed, or the connection failed.
        close(c);
        return;
    }
    if (!c.begun) {
        c.begun = true;
        c.begunAt = nowMs;
    }
    const std::string_view request(readBuffer_.data(), kept + static_cast<size_t>(n));
    // A slot is held only while a request is answered: what is no request yet gives it back at once.
    const HttpOutcome outcome = handler_.handle(request);
    if (outcome != HttpOutcome::KeepWaiting)
        c.handledNumber = handler_.handled(c.peer.view(), request, outcome);
    switch (outcome) {
        case HttpOutcome::KeepWaiting:
            c.pending.assign(request);
            releaseSlot(c);
            break;
        case HttpOutcome::Ignore:
            releaseSlot(c);
            break;
        case HttpOutcome::Respond:
            c.answered = true;
            c.output.assign(handler_.response());
            c.outputSent = 0;
            sendPending(c, nowMs);
            break;
        case HttpOutcome::CloseWithoutResponse:
            close(c);
            break;
    }
}

void ConnectionPool::sendPending(Connection& c, int64_t nowMs) {
    while (c.fd >= 0 && c.outputSent < c.output.size()) {
        const ssize_t n = sockets_.send(c.fd, c.output.data() + c.outputSent, c.output.size() - c.outputSent);
        if (n > 0) {
            c.outputSent += static_cast<size_t>(n);
        } else if (wouldBlock(n)) {
            // The rest goes when the socket takes more; the request's input is not read meanwhile.
            watch(c, kWritable);
            return;
        } else if (n != -EINTR) {
            close(c);  // the peer is gone
            return;
        }
    }
    if (c.fd >= 0) finishResponse(c, nowMs);
}

void ConnectionPool::reportSent(Connection& c) {
    if (c.handledNumber == 0) return;
    const uint64_t number = c.handledNumber;
    c.handledNumber = 0;
    handler_.sent(number, c.outputSent);
}

void ConnectionPool::finishResponse(Connection& c, int64_t nowMs) {
    reportSent(c);
    // The connection ends with its one response. Input still unread (the rest of a request over the read
    // size) would make the close a reset that can destroy the response on its way: read it away first.
    char probe;
    if (sockets_.receive(c.fd, &probe, 1, true) <= 0) {
        close(c);
        return;
    }
    releaseSlot(c);
    sockets_.shutdownWrite(c.fd);
    c.draining = true;
    c.drained = 0;
    c.drainSince = nowMs;
    drain(c);
    if (c.fd >= 0) watch(c, kReadable);
}

void ConnectionPool::drain(Connection& c) {
    char discard[16384];
    for (;;) {
        const ssize_t n = sockets_.receive(c.fd, discard, sizeof discard, false);
        if (n > 0) {
            c.drained += static_cast<size_t>(n);
            if (c.drained > kDrainBytes) break;
            continue;
        }
        if (n == -EINTR) continue;
        if (wouldBlock(n)) return;  // more may come: wait for it
        break;                      // the peer has closed, or the connection failed
    }
    close(c);
}

void ConnectionPool::sweep(int64_t nowMs) {
    now_ = nowMs;
    resumeAccepting(nowMs);
    // By index: a close may let a waiting connection in, and its state may be a new one.
    for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& c = *connections_[i];
        // A request waiting for a slot, or given one and about to be read, is not idle.
        if (c.fd < 0 || c.queued || (c.inSlot && !c.answered)) continue;
        if (c.draining) {
            if (nowMs - c.drainSince >= kDrainMs) close(c);
            continue;
        }
        int64_t deadline = c.acceptedAt + limits_.idleTimeoutMs;
        if (c.answered) {
            deadline = c.acceptedAt + limits_.idleTimeoutMs * kStalledResponseFactor;
        } else if (c.begun) {
            deadline = std::min(deadline, c.begunAt + limits_.halfSentTimeoutMs);
        }
        if (nowMs >= deadline) close(c);
    }
}

}  // namespace brindlecor::server
