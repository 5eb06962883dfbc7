#include "server/shell/connection_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brindlecor::server {
namespace {

// Sockets in memory. Connections wait on the listener until accepted; each holds what its peer sent and
// has not been read, what it was sent, and how much more it takes before a send would block. The readiness
// set reports as a level-triggered epoll set does, in descriptor order.
class FakeSockets : public ConnectionSockets {
  public:
    static constexpr int kListener = 3;

    struct Socket {
        std::string peer;
        std::string input;
        bool peerClosed = false;  // reads give 0 once the input is read
        bool hungUp = false;
        size_t room = std::numeric_limits<size_t>::max();
        std::string output;
        bool shutDown = false;
        bool closed = false;
        bool inSet = false;
        uint32_t events = 0;
        uint64_t tag = 0;
    };

    // A new connection waiting to be accepted; its descriptor.
    int connect(std::string peer = "192.168.0.40") {
        const int fd = nextFd_++;
        sockets[fd].peer = std::move(peer);
        backlog.push_back(fd);
        return fd;
    }

    int accept(int listener, PeerAddress& peer) override {
        EXPECT_EQ(listener, kListener);
        if (!acceptErrors.empty()) {
            const int error = acceptErrors.front();
            acceptErrors.pop_front();
            return -error;
        }
        if (backlog.empty()) return -EAGAIN;
        const int fd = backlog.front();
        backlog.pop_front();
        const std::string& text = sockets[fd].peer;
        peer.length = text.copy(peer.text, sizeof peer.text);
        return fd;
    }
    ssize_t receive(int fd, char* buffer, size_t size, bool peek) override {
        Socket& s = sockets.at(fd);
        if (s.input.empty()) return s.peerClosed ? 0 : -EAGAIN;
        const size_t n = s.input.copy(buffer, size);
        if (!peek) s.input.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    ssize_t send(int fd, const char* data, size_t size) override {
        Socket& s = sockets.at(fd);
        if (s.room == 0) return -EAGAIN;
        const size_t n = std::min(size, s.room);
        s.output.append(data, n);
        if (s.room != std::numeric_limits<size_t>::max()) s.room -= n;
        return static_cast<ssize_t>(n);
    }
    void shutdownWrite(int fd) override { sockets.at(fd).shutDown = true; }
    void close(int fd) override {
        Socket& s = sockets.at(fd);
        EXPECT_FALSE(s.closed) << "closed twice";
        s.closed = true;
        s.inSet = false;
    }
    bool watch(int fd, uint32_t events, uint64_t tag, bool join) override {
        if (refused.erase(fd)) return false;
        if (fd == kListener) {
            EXPECT_NE(listenerInSet, join);
            listenerInSet = true;
            listenerEvents = events;
            return true;
        }
        Socket& s = sockets.at(fd);
        EXPECT_NE(s.inSet, join) << fd;
        s.inSet = true;
        s.events = events;
        s.tag = tag;
        return true;
    }
    void unwatch(int fd) override {
        EXPECT_EQ(fd, kListener);
        listenerInSet = false;
    }
    size_t ready(std::span<ReadyEvent> out) override {
        std::vector<ReadyEvent> events(injected.begin(), injected.end());
        injected.clear();
        if (listenerInSet && (listenerEvents & kReadable) && (!backlog.empty() || !acceptErrors.empty()))
            events.push_back({kReadable, listenerTag});
        for (auto& [fd, s] : sockets) {
            if (!s.inSet) continue;
            uint32_t ready = s.hungUp ? kHungUp : 0;
            if ((s.events & kReadable) && (!s.input.empty() || s.peerClosed)) ready |= kReadable;
            if ((s.events & kWritable) && s.room > 0) ready |= kWritable;
            if (ready) events.push_back({ready, s.tag});
        }
        const size_t n = std::min(events.size(), out.size());
        std::copy_n(events.begin(), n, out.begin());
        return lastReady = n;
    }

    std::map<int, Socket> sockets;
    std::deque<int> backlog;
    std::deque<int> acceptErrors;  // errno values the next accepts give
    std::set<int> refused;         // descriptors whose next watch the set refuses
    std::vector<ReadyEvent> injected;
    bool listenerInSet = false;
    uint32_t listenerEvents = 0;
    uint64_t listenerTag = ~uint64_t{0};
    size_t lastReady = 0;

  private:
    int nextFd_ = 10;
};

// Answers a request once it holds a blank line, with the request itself; a shorter text is kept for more.
struct EchoHandler : ConnectionHandler {
    void visit(std::string_view peer) override { visits.emplace_back(peer); }
    HttpOutcome handle(std::string_view request) override {
        if (request.find("\r\n\r\n") == std::string_view::npos) return HttpOutcome::KeepWaiting;
        answer = "ANSWER " + std::string(request.substr(0, request.find("\r\n")));
        return HttpOutcome::Respond;
    }
    const std::string& response() const override { return answer; }
    std::vector<std::string> visits;
    std::string answer;
};

constexpr int64_t kIdleMs = 1000;

struct Fixture {
    explicit Fixture(int openBound = kMaxOpenConnections) : pool(fake, handler, {openBound, kIdleMs}) {
        EXPECT_TRUE(pool.startAccepting(FakeSockets::kListener));
    }
    // Serves events until the set has none; now is the fake clock.
    void run() {
        for (int i = 0; i < 1000; ++i) {
            pool.serviceReadiness(now);
            if (fake.lastReady == 0) return;
        }
        ADD_FAILURE() << "readiness never settles";
    }
    // A connection accepted and served with what it sent.
    int open(const std::string& sent = "") {
        const int fd = fake.connect();
        fake.sockets[fd].input = sent;
        run();
        return fd;
    }
    FakeSockets::Socket& socket(int fd) { return fake.sockets.at(fd); }

    FakeSockets fake;
    EchoHandler handler;
    ConnectionPool pool;
    int64_t now = 0;
};

TEST(ConnectionPool, AnswersJoinsShortSegmentsAndReusesTheStateOfClosedConnections) {
    Fixture f;
    const int first = f.open("GET /a");
    EXPECT_EQ(f.handler.visits, std::vector<std::string>{"192.168.0.40"});
    f.socket(first).input = " HTTP/1.0\r\n\r\n";
    f.run();
    EXPECT_EQ(f.socket(first).output, "ANSWER GET /a HTTP/1.0") << "the kept segment comes first";
    EXPECT_TRUE(f.socket(first).closed) << "one response per connection";
    EXPECT_FALSE(f.socket(first).shutDown) << "nothing left to drain";

    // The next connection takes the state the first one left; readiness still reported for the first one
    // is not taken for the second.
    const uint64_t stale = f.socket(first).tag;
    const int second = f.open();
    EXPECT_EQ(static_cast<uint32_t>(f.socket(second).tag), static_cast<uint32_t>(stale));
    EXPECT_NE(f.socket(second).tag, stale);
    f.fake.injected.push_back({kHungUp, stale});
    f.run();
    EXPECT_FALSE(f.socket(second).closed);

    // A response the socket takes in parts goes out whole once it takes more.
    f.socket(second).room = 4;
    f.socket(second).input = "GET /b\r\n\r\n";
    f.run();
    EXPECT_EQ(f.socket(second).output, "ANSW");
    EXPECT_EQ(f.socket(second).events, kWritable) << "its input is not read meanwhile";
    f.socket(second).room = std::numeric_limits<size_t>::max();
    f.run();
    EXPECT_EQ(f.socket(second).output, "ANSWER GET /b");
    EXPECT_TRUE(f.socket(second).closed);
}

TEST(ConnectionPool, RequestsBeyondTheSlotsWaitOldestFirst) {
    Fixture f;
    // Idle connections take no slot.
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(f.open());
    std::vector<int> held;
    for (int i = 0; i < kMaxConnectionSlots; ++i) held.push_back(f.open("GET"));
    // Requests begun on three more connections wait unread.
    const int waiting1 = f.open("GET /1");
    const int waiting2 = f.open("GET /2");
    const int gone = f.open("GET /3");
    for (int fd : {waiting1, waiting2, gone}) {
        EXPECT_NE(f.socket(fd).input, "") << "not read while it waits";
        EXPECT_EQ(f.socket(fd).events, 0u) << "its reads pause";
    }
    // A waiting request whose peer hangs up is closed and gives up its place.
    f.socket(gone).hungUp = true;
    f.run();
    EXPECT_TRUE(f.socket(gone).closed);

    // Each slot that frees goes to the oldest request waiting, whether its holder was answered or went away.
    f.socket(held[0]).input = " /0\r\n\r\n";
    f.run();
    EXPECT_EQ(f.socket(held[0]).output, "ANSWER GET /0");
    EXPECT_EQ(f.socket(waiting1).input, "");
    EXPECT_EQ(f.socket(waiting2).input, "GET /2");
    f.socket(held[1]).peerClosed = true;
    f.run();
    EXPECT_TRUE(f.socket(held[1]).closed);
    EXPECT_EQ(f.socket(waiting2).input, "");
    for (int fd : {waiting1, waiting2}) {
        f.socket(fd).input = "\r\n\r\n";
        f.run();
    }
    EXPECT_EQ(f.socket(waiting1).output, "ANSWER GET /1");
    EXPECT_EQ(f.socket(waiting2).output, "ANSWER GET /2");

    // With the waiting ones served, the free slots take new requests at once.
    const int later = f.open("GET /4\r\n\r\n");
    EXPECT_EQ(f.socket(later).output, "ANSWER GET /4");
    for (int fd : idle) EXPECT_FALSE(f.socket(fd).closed);
}

TEST(ConnectionPool, BeyondTheOpenBoundConnectionsWaitUnaccepted) {
    Fixture f(3);
    for (int i = 0; i < 5; ++i) f.fake.connect();
    f.run();
    EXPECT_EQ(f.handler.visits.size(), 3u);
    EXPECT_EQ(f.fake.listenerEvents, 0u) << "the listener is not watched at the bound";
    EXPECT_EQ(f.fake.backlog.size(), 2u);

    // One closes: the next is accepted, and the bound is reached again.
    f.socket(10).peerClosed = true;
    f.run();
    EXPECT_TRUE(f.socket(10).closed);
    EXPECT_EQ(f.handler.visits.size(), 4u);
    EXPECT_EQ(f.fake.backlog.size(), 1u);
    EXPECT_EQ(f.fake.listenerEvents, 0u);

    // Listening again does not lift the bound.
    f.pool.stopAccepting();
    ASSERT_TRUE(f.pool.startAccepting(FakeSockets::kListener));
    f.run();
    EXPECT_EQ(f.handler.visits.size(), 4u);
    EXPECT_EQ(f.fake.listenerEvents, 0u);
}

TEST(ConnectionPool, AcceptFailures) {
    // Each case: the accept error, and whether accepting pauses until the next sweep (for want of
    // descriptors or memory) rather than going on with the next connection or waiting for one.
    const struct {
        int error;
        bool paused;
        size_t acceptedAtOnce;
    } cases[] = {
        {EMFILE, true, 0}, {ENFILE, true, 0},        {ENOBUFS, true, 0},
        {ENOMEM, true, 0}, {ECONNABORTED, false, 1}, {EINTR, false, 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.fake.acceptErrors.push_back(c.error);
        f.fake.connect();
        f.pool.serviceReadiness(f.now);
        EXPECT_EQ(f.handler.visits.size(), c.acceptedAtOnce) << c.error;
        EXPECT_EQ(f.fake.listenerEvents, c.paused ? 0u : kReadable) << c.error;
        f.run();
        EXPECT_EQ(f.handler.visits.size(), c.paused ? 0u : 1u) << c.error;
        f.pool.sweep(f.now);
        f.run();
        EXPECT_EQ(f.handler.visits.size(), 1u) << c.error;
    }
}

TEST(ConnectionPool, IdleTimeOuts) {
    // Each case: a connection in some state at time 0 (opened by the setup), the last time of a sweep that
    // leaves it open and the first that closes it.
    const struct {
        const char* what;
        std::function<int(Fixture&)> setup;
        int64_t openAt, closedAt;
    } cases[] = {
        {"silent", [](Fixture& f) { return f.open(); }, kIdleMs - 1, kIdleMs},
        {"a request begun", [](Fixture& f) { return f.open("GET"); }, kIdleMs - 1, kIdleMs},
        {"a response the peer does not read: six idle periods",
         [](Fixture& f) {
             const int fd = f.fake.connect();
             f.socket(fd).room = 0;
             f.socket(fd).input = "GET /\r\n\r\n";
             f.run();
             return fd;
         },
         6 * kIdleMs - 1, 6 * kIdleMs},
        {"draining after its response: from the response on",
         [](Fixture& f) {
             const int fd = f.open();
             f.now = 500;
             f.socket(fd).input = "GET /\r\n\r\n" + std::string(100000, 'x');
             f.run();
             EXPECT_TRUE(f.socket(fd).shutDown);
             return fd;
         },
         1499, 1500},
    };
    for (const auto& c : cases) {
        Fixture f;
        const int fd = c.setup(f);
        f.pool.sweep(c.openAt);
        EXPECT_FALSE(f.socket(fd).closed) << c.what;
        f.pool.sweep(c.closedAt);
        EXPECT_TRUE(f.socket(fd).closed) << c.what;
    }
}

TEST(ConnectionPool, ARequestWaitingForASlotIsNeverIdle) {
    Fixture f;
    const int waiting = f.fake.connect();
    f.run();
    f.now = kIdleMs / 2;
    for (int i = 0; i < kMaxConnectionSlots; ++i) f.open("GET");
    f.socket(waiting).input = "GET /\r\n\r\n";
    f.run();
    f.pool.sweep(f.now + kIdleMs - 1);
    EXPECT_FALSE(f.socket(waiting).closed) << "older than the idle time, but waiting";
    // The connections holding the slots time out; the request that waited past the idle time is answered.
    f.pool.sweep(f.now + kIdleMs);
    f.run();
    EXPECT_EQ(f.socket(waiting).output, "ANSWER GET /");
}

TEST(ConnectionPool, DrainAfterAResponseEndsWhenThePeerClosesOrSendsTooMuch) {
    Fixture f;
    // The rest of a request over one read is read away after the response, which leaves at once.
    const int fd = f.open("GET /\r\n\r\n" + std::string(70000, 'x'));
    EXPECT_EQ(f.socket(fd).output, "ANSWER GET /");
    EXPECT_TRUE(f.socket(fd).shutDown);
    EXPECT_EQ(f.socket(fd).input, "");
    f.socket(fd).input = std::string(1 << 19, 'x');
    f.run();
    EXPECT_FALSE(f.socket(fd).closed);
    f.socket(fd).peerClosed = true;
    f.run();
    EXPECT_TRUE(f.socket(fd).closed);

    // At most 1 MiB is read away after the response.
    const int flood = f.open("GET /\r\n\r\n" + std::string(70000, 'x'));
    const size_t drainedFirst = 70000 + 9 - 65536;
    f.socket(flood).input = std::string((1 << 20) - drainedFirst, 'x');
    f.run();
    EXPECT_FALSE(f.socket(flood).closed) << "exactly 1 MiB";
    f.socket(flood).input = "x";
    f.run();
    EXPECT_TRUE(f.socket(flood).closed);
}

TEST(ConnectionPool, AConnectionTheSetRefusesToWatchIsClosed) {
    // Each case: the open bound, the setup that returns the connection whose next watch the set refuses,
    // and the step that asks for that watch.
    const struct {
        const char* what;
        int bound;
        std::function<int(Fixture&)> setup;
        std::function<void(Fixture&, int)> then;
    } cases[] = {
        {"joining the set when accepted", 1, [](Fixture& f) { return f.fake.connect(); },
         [](Fixture& f, int) { f.run(); }},
        {"a response that must wait for room", 1,
         [](Fixture& f) {
             const int fd = f.open();
             f.socket(fd).room = 0;
             return fd;
         },
         [](Fixture& f, int fd) {
             f.socket(fd).input = "GET /\r\n\r\n";
             f.run();
         }},
        {"pausing a request that waits for a slot", kMaxConnectionSlots + 1,
         [](Fixture& f) {
             for (int i = 0; i < kMaxConnectionSlots; ++i) f.open("GET");
             return f.open();
         },
         [](Fixture& f, int fd) {
             f.socket(fd).input = "GET /\r\n\r\n";
             f.run();
         }},
        {"resuming a waiting request when a slot frees", kMaxConnectionSlots + 1,
         [](Fixture& f) {
             for (int i = 0; i < kMaxConnectionSlots; ++i) f.open("GET");
             return f.open("GET /\r\n\r\n");
         },
         [](Fixture& f, int) {
             f.socket(10).peerClosed = true;
             f.run();
         }},
    };
    for (const auto& c : cases) {
        Fixture f(c.bound);
        const int fd = c.setup(f);
        f.fake.refused.insert(fd);
        c.then(f, fd);
        EXPECT_TRUE(f.socket(fd).closed) << c.what;
        EXPECT_EQ(f.socket(fd).output, "") << c.what;
        // It no longer counts against the open bound: the next connection is accepted.
        const size_t visits = f.handler.visits.size();
        const int next = f.open();
        EXPECT_EQ(f.handler.visits.size(), visits + 1) << c.what;
        EXPECT_FALSE(f.socket(next).closed) << c.what;
    }
}

TEST(ConnectionPool, CloseAllClosesEveryConnectionAndStopAcceptingLeavesTheRestWaiting) {
    Fixture f;
    const int a = f.open(), b = f.open("GET");
    f.pool.closeAll();
    EXPECT_TRUE(f.socket(a).closed);
    EXPECT_TRUE(f.socket(b).closed);
    f.pool.stopAccepting();
    EXPECT_FALSE(f.fake.listenerInSet);
    f.fake.connect();
    f.run();
    EXPECT_EQ(f.handler.visits.size(), 2u);
}

}  // namespace
}  // namespace brindlecor::server
