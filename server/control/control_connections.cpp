#include "server/control/control_connections.h"

#include <algorithm>
#include <cerrno>

#include "server/control/control_http.h"

namespace brindlecor::server {

namespace {

constexpr size_t kEventBatch = 64;
constexpr int kAcceptBatch = 16;
constexpr size_t kReadSize = 64 * 1024;

}  // namespace

struct ControlConnections::Connection : TableEntry {
    enum class State {
        Idle,       // no request under way
        Head,       // a request's head is arriving
        Body,       // its body is
        Answering,  // the answer is going out
        Stream,     // an event stream
        Draining,   // answered, write side shut: what still comes is read away until the client closes
    };
    State state = State::Idle;
    std::string input;    // the head, then the body, of the request under way
    HeadScanner scanner;  // of the head in input
    ControlRequest request;
    std::string output;
    size_t outputSent = 0;
    bool keepOpen = false;  // after the answer going out
    // Idle: since the last answer or the accept; Head, Body: since the request's first byte; Answering,
    // Draining: since it began; Stream: since its bytes last moved.
    int64_t since = 0;
    unsigned kinds = 0;  // a stream's
    size_t drained = 0;

    size_t unsent() const { return output.size() - outputSent; }
};

ControlConnections::ControlConnections(ConnectionSockets& sockets, ControlHandler& handler,
                                       ControlLimits limits)
    : sockets_(sockets),
      handler_(handler),
      limits_(limits),
      table_(sockets),
      evictionsLeft_(limits.evictionsPerSweep) {}

ControlConnections::~ControlConnections() {
    closeAll();
    stopAccepting();
}

void ControlConnections::closeAll() {
    for (size_t i = 0; i < table_.size(); ++i) close(table_[i]);
}

int64_t ControlConnections::sweepIntervalMs() const {
    return std::clamp<int64_t>(std::min(limits_.idleMs, limits_.requestMs) / 4, 100, 1000);
}

unsigned ControlConnections::streamKinds() const {
    unsigned kinds = 0;
    for (size_t i = 0; i < table_.size(); ++i)
        if (table_[i].fd >= 0 && table_[i].state == Connection::State::Stream) kinds |= table_[i].kinds;
    return kinds;
}

bool ControlConnections::watch(Connection& c, uint32_t events) {
    if (table_.watch(c, events)) return true;
    close(c);
    return false;
}

void ControlConnections::serviceReadiness(int64_t nowMs) {
    now_ = nowMs;
    table_.serveReady<kEventBatch>(
        [&] { acceptPending(nowMs); },
        [&](Connection& c, uint32_t ready) {
            const uint64_t tag = c.tag();
            const auto live = [&] { return c.fd >= 0 && c.tag() == tag; };
            if ((ready & kReadable) && (c.watching & kReadable)) readable(c, nowMs);
            if (live() && (ready & kWritable) && (c.watching & kWritable)) sendPending(c, nowMs);
            // Reported whatever is asked for: the client is gone.
            if (live() && (ready & (kFailed | kHungUp)) && !(ready & kReadable && c.watching & kReadable))
                close(c);
        });
}

void ControlConnections::acceptPending(int64_t nowMs) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        // At the bound, a newcomer is taken only when a connection gives way for it; the others wait in
        // the kernel until one closes or the next sweep.
        Connection* giving = open_ >= limits_.connections ? victim() : nullptr;
        if (open_ >= limits_.connections && !giving) {
            table_.watchListener(false);
            return;
        }
        PeerAddress peer;
        const int fd = sockets_.accept(table_.listener(), peer);
        if (wouldBlock(fd)) return;
        if (fd == -EINTR || fd == -ECONNABORTED) continue;
        if (fd < 0) {
            // Out of descriptors or memory: a close or the sweep tries again.
            table_.watchListener(false);
            return;
        }
        if (giving) {
            --evictionsLeft_;
            close(*giving);
        }
        adopt(fd, nowMs);
    }
}

ControlConnections::Connection* ControlConnections::victim() const {
    if (evictionsLeft_ <= 0) return nullptr;
    if (Connection* windingDown =
            table_.oldest([](const Connection& c) { return c.state == Connection::State::Draining; }))
        return windingDown;
    return table_.oldest([](const Connection& c) {
        return c.state == Connection::State::Idle || c.state == Connection::State::Head ||
               c.state == Connection::State::Body;
    });
}

void ControlConnections::adopt(int fd, int64_t nowMs) {
    Connection& c = table_.take(fd);
    c.state = Connection::State::Idle;
    c.input.clear();
    c.scanner = {};
    c.request = {};
    c.output.clear();
    c.outputSent = 0;
    c.keepOpen = false;
    c.since = nowMs;
    c.kinds = 0;
    c.drained = 0;
    ++open_;
    if (!table_.join(c, kReadable)) close(c);
}

void ControlConnections::readable(Connection& c, int64_t nowMs) {
    switch (c.state) {
        case Connection::State::Idle:
        case Connection::State::Head:
            readHead(c, nowMs);
            break;
        case Connection::State::Body:
            readBody(c, nowMs);
            break;
        case Connection::State::Draining:
            drain(c);
            break;
        case Connection::State::Stream: {
            // A stream's client has nothing more to say: what it sends is read away, and its end ends it.
            if (buffer_.size() < kReadSize) buffer_.resize(kReadSize);
            const ssize_t n = sockets_.receive(c.fd, buffer_.data(), buffer_.size(), false);
            if (n == 0 || (n < 0 && !wouldBlock(n) && n != -EINTR)) close(c);
            break;
        }
        case Connection::State::Answering:
            break;
    }
}

size_t ControlConnections::receiveSome(Connection& c, size_t size, bool peek) {
    if (buffer_.size() < size) buffer_.resize(size);
    const ssize_t n = sockets_.receive(c.fd, buffer_.data(), size, peek);
    if (wouldBlock(n) || n == -EINTR) return 0;
    if (n <= 0) {
        close(c);
        return 0;
    }
    return static_cast<size_t>(n);
}

void ControlConnections::readHead(Connection& c, int64_t nowMs) {
    // Only the head is taken from the socket: the body stays unread until the head is judged. Peeking
    // shows where the head ends without taking what follows it.
    const size_t peeked = receiveSome(c, kMaxControlHead - c.input.size(), true);
    if (peeked == 0) return;
    if (c.state == Connection::State::Idle) {
        c.state = Connection::State::Head;
        c.since = nowMs;
    }
    const size_t before = c.input.size();
    c.input.append(buffer_.data(), peeked);
    const size_t end = c.scanner.scan(c.input);
    const size_t take = end == std::string_view::npos ? peeked : end - before;
    // What was peeked is there to be taken: anything else is a socket gone wrong.
    if (sockets_.receive(c.fd, buffer_.data(), take, false) != static_cast<ssize_t>(take)) {
        close(c);
        return;
    }
    c.input.resize(before + take);
    if (end == std::string_view::npos) {
        if (c.input.size() >= kMaxControlHead)
            answer(c,
                   controlRefusal(
                       431, "head-too-large",
                       "a request's head holds at most " + std::to_string(kMaxControlHead) + " bytes"),
                   false, nowMs);
        return;
    }
    HeadRead head = readRequestHead(c.input);
    switch (head.status) {
        case HeadRead::Status::Incomplete:
        case HeadRead::Status::TooLarge:
            close(c);  // not with a head end found within the limit
            return;
        case HeadRead::Status::Malformed:
            answer(c, controlRefusal(400, "bad-request", head.problem), false, nowMs);
            return;
        case HeadRead::Status::Complete:
            headIn(c, std::move(head.request), nowMs);
            return;
    }
}

void ControlConnections::headIn(Connection& c, ControlRequest head, int64_t nowMs) {
    c.input.clear();
    c.scanner = {};
    c.request = std::move(head);
    if (auto refused = handler_.judge(c.request)) {
        answer(c, *refused, false, nowMs);
        return;
    }
    if (c.request.declaredLength == 0) {
        requestIn(c, nowMs);
        return;
    }
    c.state = Connection::State::Body;
    c.input.reserve(c.request.declaredLength);
    if (c.request.expectContinue && sockets_.send(c.fd, kContinueBytes.data(), kContinueBytes.size()) !=
                                        static_cast<ssize_t>(kContinueBytes.size())) {
        close(c);  // a fresh connection that cannot take 25 bytes has gone
        return;
    }
    readBody(c, nowMs);
}

void ControlConnections::readBody(Connection& c, int64_t nowMs) {
    const size_t n = receiveSome(c, std::min(c.request.declaredLength - c.input.size(), kReadSize), false);
    if (n == 0) return;
    c.input.append(buffer_.data(), n);
    if (c.input.size() < c.request.declaredLength) return;
    c.request.body = std::move(c.input);
    c.input.clear();
    requestIn(c, nowMs);
}

void ControlConnections::requestIn(Connection& c, int64_t nowMs) {
    const ControlAnswer a = handler_.handle(c.request);
    const bool keepAlive = c.request.keepAlive;
    c.request = {};
    if (a.stream)
        openStream(c, a, nowMs);
    else
        answer(c, a, keepAlive, nowMs);
}

void ControlConnections::answer(Connection& c, const ControlAnswer& a, bool keepOpen, int64_t nowMs) {
    c.state = Connection::State::Answering;
    c.output = answerBytes(a, keepOpen);
    c.outputSent = 0;
    c.keepOpen = keepOpen;
    c.since = nowMs;
    // Nothing more is read until the answer is out.
    if (!watch(c, 0)) return;
    sendPending(c, nowMs);
}

void ControlConnections::openStream(Connection& c, const ControlAnswer& a, int64_t nowMs) {
    const bool liveReload = (a.kinds & kLiveReloadStream) != 0;
    // Any page may open live-reload streams: at their bound the oldest gives way (its page opens it again).
    if (liveReload && liveReloadStreams_ >= limits_.liveReloadStreams) {
        if (Connection* oldest = table_.oldest([](const Connection& s) {
                return s.state == Connection::State::Stream && (s.kinds & kLiveReloadStream);
            }))
            close(*oldest);
    }
    if (streams_ >= limits_.streams) {
        answer(c,
               controlRefusal(503, "too-many-streams",
                              "this interface holds at most " + std::to_string(limits_.streams) +
                                  " event streams at once"),
               false, nowMs);
        return;
    }
    handler_.streamOpening();
    c.state = Connection::State::Stream;
    c.kinds = a.kinds;
    c.since = nowMs;
    ++streams_;
    if (liveReload) ++liveReloadStreams_;
    handler_.streamsChanged();
    // A client that stops reading would otherwise leave megabytes with the system.
    sockets_.limitSendBuffer(c.fd, limits_.streamSendBuffer);
    c.output = streamHeadBytes(a);
    c.outputSent = 0;
    if (!watch(c, kReadable)) return;
    sendPending(c, nowMs);
}

void ControlConnections::publish(unsigned kinds, std::string_view bytes) {
    for (size_t i = 0; i < table_.size(); ++i) {
        Connection& c = table_[i];
        if (c.fd < 0 || c.state != Connection::State::Stream || !(c.kinds & kinds)) continue;
        if (c.unsent() + bytes.size() > limits_.streamBacklog) {
            close(c);  // it does not read what it asked for
            continue;
        }
        if (c.unsent() == 0) {
            c.output.clear();
            c.outputSent = 0;
            c.since = now_;
        } else if (c.outputSent > c.output.size() / 2) {
            c.output.erase(0, c.outputSent);
            c.outputSent = 0;
        }
        c.output.append(bytes);
    }
}

void ControlConnections::flush(int64_t nowMs) {
    now_ = nowMs;
    for (size_t i = 0; i < table_.size(); ++i) {
        Connection& c = table_[i];
        // One that waits for its socket to take more is sent to when it can.
        if (c.fd >= 0 && c.state == Connection::State::Stream && c.unsent() > 0 && !(c.watching & kWritable))
            sendPending(c, nowMs);
    }
}

void ControlConnections::sendPending(Connection& c, int64_t nowMs) {
    const bool stream = c.state == Connection::State::Stream;
    while (c.fd >= 0 && c.unsent() > 0) {
        const ssize_t n = sockets_.send(c.fd, c.output.data() + c.outputSent, c.unsent());
        if (n > 0) {
            c.outputSent += static_cast<size_t>(n);
            if (stream) c.since = nowMs;
        } else if (wouldBlock(n)) {
            watch(c, stream ? kReadable | kWritable : kWritable);
            return;
        } else if (n != -EINTR) {
            close(c);
            return;
        }
    }
    if (c.fd < 0) return;
    c.output.clear();
    c.outputSent = 0;
    if (stream)
        watch(c, kReadable);
    else if (c.state == Connection::State::Answering)
        answerSent(c, nowMs);
}

void ControlConnections::answerSent(Connection& c, int64_t nowMs) {
    c.since = nowMs;
    if (c.keepOpen) {
        c.state = Connection::State::Idle;
        watch(c, kReadable);
        return;
    }
    // Input still unread (a body refused unread, a request after this one) would make the close a reset that
    // can destroy the answer on its way: read it away first.
    if (!beginDrain(sockets_, c.fd)) {
        close(c);
        return;
    }
    c.state = Connection::State::Draining;
    c.drained = 0;
    drain(c);
    if (c.fd >= 0) watch(c, kReadable);
}

void ControlConnections::drain(Connection& c) {
    if (!drainInput(sockets_, c.fd, c.drained)) close(c);
}

void ControlConnections::close(Connection& c) {
    if (c.fd < 0) return;
    const bool stream = c.state == Connection::State::Stream;
    table_.release(c);
    c.input.clear();
    c.input.shrink_to_fit();
    c.output.clear();
    c.output.shrink_to_fit();
    c.outputSent = 0;
    c.request = {};
    --open_;
    table_.watchListener(true);
    if (!stream) return;
    --streams_;
    if (c.kinds & kLiveReloadStream) --liveReloadStreams_;
    c.kinds = 0;
    handler_.streamsChanged();
}

void ControlConnections::sweep(int64_t nowMs) {
    now_ = nowMs;
    evictionsLeft_ = limits_.evictionsPerSweep;
    table_.watchListener(true);
    for (size_t i = 0; i < table_.size(); ++i) {
        Connection& c = table_[i];
        if (c.fd < 0) continue;
        const int64_t age = nowMs - c.since;
        bool expired = false;
        switch (c.state) {
            case Connection::State::Idle:
                expired = age >= limits_.idleMs;
                break;
            case Connection::State::Head:
            case Connection::State::Body:
                expired = age >= limits_.requestMs;
                break;
            case Connection::State::Answering:
                expired = age >= limits_.answerMs;
                break;
            case Connection::State::Draining:
                expired = age >= kDrainMs;
                break;
            case Connection::State::Stream:
                expired = c.unsent() > 0 && age >= limits_.streamStallMs;
                break;
        }
        if (expired) close(c);
    }
}

}  // namespace brindlecor::server
