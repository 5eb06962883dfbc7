#include "server/connections/connection_pool.h"

#include <algorithm>
#include <cerrno>

namespace brindlecor::server {

namespace {

// A response still unsent this many idle periods after its connection came in has a peer that stopped
// reading.
constexpr int64_t kStalledResponseFactor = 6;
// Readiness events taken per call, and connections accepted per readiness of the listener, so that
// accepting and answering take turns under load.
constexpr size_t kEventBatch = 256;
constexpr int kAcceptBatch = 64;
// The most one read of a request takes.
constexpr size_t kMaxRead = 65536;
}  // namespace

// The state of one connection, kept from one connection to the next with its buffers. The readiness set
// reports on every descriptor at once, so that a wake of the event loop costs the same with thousands of
// connections open as with ten, and a request costs little more than its accept, read, write and close.
struct ConnectionPool::Connection : TableEntry {
    std::string pending;  // a short first segment kept for the next one
    std::string output;   // the response, written by the handler; sent from here
    size_t outputSent = 0;
    int64_t acceptedAt = 0;
    int64_t begunAt = 0;  // when its first bytes came
    PeerShare* share = nullptr;
    PeerAddress peer;
    bool begun = false;  // bytes have come
    bool answered = false;
    bool inSlot = false;    // holds one of the kMaxConnectionSlots
    bool queued = false;    // in waiting_, its reads paused
    bool draining = false;  // answered; reading what the peer still sends until it closes
    size_t drained = 0;
    int64_t drainSince = 0;
    uint64_t record = 0;  // of the response being sent, for sent()

    // A response the peer is not taking.
    bool stalled() const { return answered && !draining && outputSent < output.size(); }
    // Holding nothing that another peer waits for, nor a request that is being answered.
    bool evictable() const { return !answered && !inSlot && !queued; }
};

ConnectionPool::ConnectionPool(ConnectionSockets& sockets, ConnectionHandler& handler, Limits limits)
    : sockets_(sockets), handler_(handler), limits_(limits), table_(sockets) {}

ConnectionPool::~ConnectionPool() {
    closeAll();
}

void ConnectionPool::closeAll() {
    // First, so that the connections closing below do not let them in.
    for (const Newcomer& n : waitingToEnter_) sockets_.close(n.fd);
    waitingToEnter_.clear();
    for (size_t i = table_.size(); i-- > 0;) close(table_[i]);
}

int64_t ConnectionPool::sweepIntervalMs() const {
    return std::clamp<int64_t>(std::min(limits_.idleTimeoutMs, limits_.halfSentTimeoutMs) / 4, 100, 1000);
}

bool ConnectionPool::watch(Connection& c, uint32_t events) {
    if (table_.watch(c, events)) return true;
    close(c);  // a connection the set cannot watch would never be served
    return false;
}

void ConnectionPool::serviceReadiness(int64_t nowMs) {
    now_ = nowMs;
    table_.serveReady<kEventBatch>([&] { acceptPending(nowMs); },
                                   [&](Connection& c, uint32_t ready) { serve(c, ready, nowMs); });
}

void ConnectionPool::serve(Connection& c, uint32_t ready, int64_t nowMs) {
    if ((ready & kReadable) && (c.watching & kReadable)) {
        dataArrival(c, nowMs);
    } else if ((ready & kWritable) && (c.watching & kWritable)) {
        sendPending(c, nowMs);
    } else if (ready & (kFailed | kHungUp)) {
        // Reported even while nothing is asked for (a request waiting for a slot): the peer is gone.
        close(c);
    }
}

void ConnectionPool::acceptPending(int64_t nowMs) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        PeerAddress peer;
        const int fd = sockets_.accept(table_.listener(), peer);
        if (fd < 0) {
            if (fd == -EINTR || fd == -ECONNABORTED) continue;
            // Out of descriptors or memory: accepting waits until a connection closes, or the next sweep.
            if (fd == -EMFILE || fd == -ENFILE || fd == -ENOBUFS || fd == -ENOMEM)
                table_.watchListener(false);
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
    Connection& c = table_.take(fd);
    c.pending.clear();
    c.output.clear();
    c.outputSent = 0;
    c.begun = false;
    c.answered = false;
    c.inSlot = false;
    c.queued = false;
    c.draining = false;
    c.drained = 0;
    c.record = 0;
    c.acceptedAt = nowMs;
    c.peer = peer;
    c.share = &shares_.join(peer.view());
    ++c.share->open;
    ++open_;
    if (!table_.join(c, kReadable)) close(c);  // no memory left to watch it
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
    table_.watchListener(true);
}

ConnectionPool::Connection* ConnectionPool::openVictimFor(std::string_view address, bool ownAddress) {
    const PeerShare* own = shares_.find(address);
    if (ownAddress)
        return table_.oldest([own](const Connection& c) { return c.share == own && c.evictable(); });
    const int most = shares_.mostOpen();
    if (!takesFromTheMost(most, own ? own->open : 0)) return nullptr;
    // Of several addresses that hold as many, the one whose connection has waited longest gives way.
    return table_.oldest([most](const Connection& c) { return c.share->open == most && c.evictable(); });
}

ConnectionPool::Connection* ConnectionPool::slotVictimFor(const Connection& waiting) {
    const int most = shares_.mostHeldSlots();
    if (!takesFromTheMost(most, waiting.share->heldSlots)) return nullptr;
    return table_.oldest([most](const Connection& c) { return c.share->heldSlots == most && c.stalled(); });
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
    table_.release(c);
    c.queued = false;
    c.draining = false;
    c.pending.clear();
    c.output.clear();
    c.outputSent = 0;
    --c.share->open;
    shares_.release(c.peer.view());
    c.share = nullptr;
    --open_;
    if (letOthersIn) resumeAccepting(now_);
}

void ConnectionPool::dataArrival(Connection& c, int64_t nowMs) {
    if (c.draining) {
        drain(c);
        return;
    }
    if (!takeSlot(c)) {
        waitForSlot(c);
        return;
    }
    const std::string_view request = readArrival(c, nowMs);
    if (request.empty()) return;
    // The handler writes the response into the connection's output, from which it is sent.
    ArrivedRequest arrived{c.peer.view(), request, c.output};
    const HttpOutcome outcome = handler_.answer(arrived);
    c.record = arrived.record;
    // A slot is held only while a request is answered: what is no request yet gives it back at once.
    switch (outcome) {
        case HttpOutcome::KeepWaiting:
            c.output.clear();
            c.pending.assign(request);
            releaseSlot(c);
            break;
        case HttpOutcome::Ignore:
            c.output.clear();
            releaseSlot(c);
            break;
        case HttpOutcome::Respond:
            c.answered = true;
            c.outputSent = 0;
            sendPending(c, nowMs);
            break;
        case HttpOutcome::CloseWithoutResponse:
            close(c);
            break;
    }
}

std::string_view ConnectionPool::readArrival(Connection& c, int64_t nowMs) {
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
        return {};
    }
    if (n <= 0) {
        // The peer has closed, or the connection failed.
        close(c);
        return {};
    }
    if (!c.begun) {
        c.begun = true;
        c.begunAt = nowMs;
    }
    return {readBuffer_.data(), kept + static_cast<size_t>(n)};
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
    if (c.record == 0) return;
    const uint64_t record = c.record;
    c.record = 0;
    handler_.sent(record, c.outputSent);
}

void ConnectionPool::finishResponse(Connection& c, int64_t nowMs) {
    reportSent(c);
    // The connection ends with its one response. Input still unread (the rest of a request over the read
    // size) would make the close a reset that can destroy the response on its way: read it away first.
    if (!beginDrain(sockets_, c.fd)) {
        close(c);
        return;
    }
    releaseSlot(c);
    c.draining = true;
    c.drained = 0;
    c.drainSince = nowMs;
    drain(c);
    if (c.fd >= 0) watch(c, kReadable);
}

void ConnectionPool::drain(Connection& c) {
    if (!drainInput(sockets_, c.fd, c.drained)) close(c);
}

void ConnectionPool::sweep(int64_t nowMs) {
    now_ = nowMs;
    resumeAccepting(nowMs);
    // By index: a close may let a waiting connection in, and its state may be a new one.
    for (size_t i = 0; i < table_.size(); ++i) {
        Connection& c = table_[i];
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
