#include "server/connections/connection_pool.h"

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

#include "server/connections/fake_sockets.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::FakeSockets;

// Answers a request once it holds a blank line, with the request itself, written into the connection's
// output; a shorter text is kept for more, and one that starts with PUT is no request.
struct EchoHandler : ConnectionHandler {
    void visit(std::string_view peer) override { visits.emplace_back(peer); }
    HttpOutcome answer(ArrivedRequest& request) override {
        const HttpOutcome outcome = echo(request.bytes, request.response);
        // What a record of requests is told: each request handled, and the bytes of each response sent.
        if (outcome != HttpOutcome::KeepWaiting) {
            told.push_back(std::string(request.peer) + " " +
                           std::string(request.bytes.substr(0, request.bytes.find('\r'))) +
                           (outcome == HttpOutcome::Respond ? " answered" : " not answered"));
            request.record = outcome == HttpOutcome::Respond ? told.size() : 0;
        }
        return outcome;
    }
    static HttpOutcome echo(std::string_view request, std::string& response) {
        if (request.starts_with("PUT")) return HttpOutcome::Ignore;
        if (request.find("\r\n\r\n") == std::string_view::npos) return HttpOutcome::KeepWaiting;
        response = "ANSWER " + std::string(request.substr(0, request.find("\r\n")));
        return HttpOutcome::Respond;
    }
    void sent(uint64_t record, size_t bytes) override {
        told.push_back("sent " + std::to_string(record) + ": " + std::to_string(bytes));
    }
    std::vector<std::string> visits;
    std::vector<std::string> told;
};

constexpr int64_t kIdleMs = 1000;
constexpr int64_t kHalfSentMs = 300;

struct Fixture {
    explicit Fixture(int openBound = kMaxOpenConnections)
        : pool(fake, handler, {openBound, kIdleMs, kHalfSentMs}) {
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
    int open(const std::string& sent = "", const std::string& peer = "192.168.0.40") {
        const int fd = fake.connect(peer);
        fake.sockets[fd].input = sent;
        run();
        return fd;
    }
    // A connection whose response its peer does not take: it holds a slot.
    int stalled(const std::string& peer = "192.168.0.40") {
        const int fd = fake.connect(peer);
        fake.sockets[fd].room = 0;
        fake.sockets[fd].input = "GET /stalled\r\n\r\n";
        run();
        EXPECT_EQ(fake.sockets[fd].events, kWritable);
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
    for (int i = 0; i < kMaxConnectionSlots; ++i) held.push_back(f.stalled());
    // Requests on three more connections wait unread. Their peers do not take their responses either, so
    // that each holds the slot it gets.
    const auto request = [&f](const std::string& text) {
        const int fd = f.fake.connect();
        f.socket(fd).room = 0;
        f.socket(fd).input = text;
        f.run();
        return fd;
    };
    const int waiting1 = request("GET /1\r\n\r\n");
    const int waiting2 = request("GET /2\r\n\r\n");
    const int gone = request("GET /3\r\n\r\n");
    for (int fd : {waiting1, waiting2, gone}) {
        EXPECT_NE(f.socket(fd).input, "") << "not read while it waits";
        EXPECT_EQ(f.socket(fd).events, 0u) << "its reads pause";
    }
    // A waiting request whose peer hangs up is closed and gives up its place.
    f.socket(gone).hungUp = true;
    f.run();
    EXPECT_TRUE(f.socket(gone).closed);

    // Each slot that frees goes to the oldest request waiting, whether its holder's response went out or its
    // peer went away.
    f.socket(held[0]).room = std::numeric_limits<size_t>::max();
    f.run();
    EXPECT_EQ(f.socket(held[0]).output, "ANSWER GET /stalled");
    EXPECT_EQ(f.socket(waiting1).input, "");
    EXPECT_EQ(f.socket(waiting2).input, "GET /2\r\n\r\n");
    f.socket(held[1]).hungUp = true;
    f.run();
    EXPECT_TRUE(f.socket(held[1]).closed);
    EXPECT_EQ(f.socket(waiting2).input, "");
    for (int fd : {waiting1, waiting2}) {
        f.socket(fd).room = std::numeric_limits<size_t>::max();
        f.run();
    }
    EXPECT_EQ(f.socket(waiting1).output, "ANSWER GET /1");
    EXPECT_EQ(f.socket(waiting2).output, "ANSWER GET /2");

    // With the waiting ones served, the free slots take new requests at once.
    const int later = f.open("GET /4\r\n\r\n");
    EXPECT_EQ(f.socket(later).output, "ANSWER GET /4");
    for (int fd : idle) EXPECT_FALSE(f.socket(fd).closed);
}

TEST(ConnectionPool, BeyondTheOpenBoundConnectionsWaitToBeLetIn) {
    Fixture f(3);
    std::vector<int> fds;
    for (int i = 0; i < 3 + kMaxWaitingToEnter; ++i) {
        fds.push_back(f.fake.connect());
        f.socket(fds.back()).input = "GET /" + std::to_string(i) + "\r\n";
    }
    f.run();
    EXPECT_EQ(f.handler.visits.size(), 3u);
    // The ones beyond wait unread: their address holds every connection, and so no more than its share.
    for (int i = 3; i < 3 + kMaxWaitingToEnter; ++i) EXPECT_NE(f.socket(fds[i]).input, "") << i;
    EXPECT_EQ(f.fake.listenerEvents, kReadable) << "accepting goes on at the bound";

    // With every place taken and kMaxWaitingToEnter waiting, a newcomer takes the place of its own
    // address's oldest half-sent connection.
    const int newcomer = f.open("GET /new\r\n\r\n");
    EXPECT_TRUE(f.socket(fds[0]).closed);
    EXPECT_EQ(f.socket(newcomer).output, "ANSWER GET /new");
    // Answered, it leaves its place to the oldest waiting, which is let in and read.
    EXPECT_EQ(f.socket(fds[3]).input, "");
    EXPECT_NE(f.socket(fds[4]).input, "");

    // Likewise when one closes.
    f.socket(fds[1]).peerClosed = true;
    f.run();
    EXPECT_TRUE(f.socket(fds[1]).closed);
    EXPECT_EQ(f.handler.visits.size(), 6u);
    EXPECT_EQ(f.socket(fds[4]).input, "");
    EXPECT_NE(f.socket(fds[5]).input, "");

    f.pool.closeAll();
    for (int fd : fds) EXPECT_TRUE(f.socket(fd).closed) << "the waiting ones are closed with the rest";
}

// The ones waiting to be let in go in the order of how little their addresses hold, then of their arrival;
// with none that could give way and no room to wait, a newcomer is closed.
TEST(ConnectionPool, WaitingToBeLetInTheAddressHoldingTheLeastGoesFirst) {
    Fixture f(3);
    std::vector<int> busy;
    for (int i = 0; i < 3; ++i) busy.push_back(f.stalled("A"));
    std::vector<int> waiting;
    for (int i = 0; i < kMaxWaitingToEnter; ++i) {
        waiting.push_back(f.fake.connect(i == kMaxWaitingToEnter - 1 ? "B" : "A"));
        f.socket(waiting.back()).input = "GET /" + std::to_string(i) + "\r\n\r\n";
        f.socket(waiting.back()).room = 0;  // so that each keeps the place it is let into
    }
    f.run();
    EXPECT_EQ(f.handler.visits.size(), 3u);
    const int refused = f.open("GET /refused\r\n\r\n", "C");
    EXPECT_TRUE(f.socket(refused).closed);
    EXPECT_EQ(f.socket(refused).output, "");

    f.socket(busy[0]).hungUp = true;
    f.run();
    EXPECT_EQ(f.socket(waiting.back()).input, "") << "B held nothing";
    EXPECT_NE(f.socket(waiting[0]).input, "");
    f.socket(busy[1]).hungUp = true;
    f.run();
    EXPECT_EQ(f.socket(waiting[0]).input, "");
    EXPECT_NE(f.socket(waiting[1]).input, "");
}

// At the open bound, a newcomer from an address that holds fewer connections than another takes the place
// of that address's oldest connection that is silent or half-sent; otherwise it waits for one to close.
TEST(ConnectionPool, AtTheOpenBoundTheAddressHoldingTheMostGivesWay) {
    enum Kind { Silent, Begun, NoRequest, Stalled };
    struct Held {
        std::string peer;
        Kind kind;
    };
    const struct {
        const char* what;
        std::vector<Held> held;  // accepted in this order, one per millisecond
        std::string newcomer;
        int closed;  // index in held of the one that gives way; -1: the newcomer waits
    } cases[] = {
        {"one address holds all: its oldest gives way",
         {{"A", Silent}, {"A", Begun}, {"A", Silent}, {"A", Silent}},
         "B",
         0},
        {"begun and not-a-request connections give way like silent ones",
         {{"A", Stalled}, {"A", Begun}, {"A", NoRequest}, {"B", Silent}},
         "C",
         1},
        {"a response being sent is kept",
         {{"A", Stalled}, {"A", Stalled}, {"A", Stalled}, {"A", Silent}},
         "B",
         3},
        {"of two that hold as many, the one with the oldest connection",
         {{"A", Stalled}, {"B", Silent}, {"A", Silent}, {"B", Silent}},
         "C",
         1},
        {"the newcomer's address holds the most",
         {{"A", Silent}, {"A", Silent}, {"A", Silent}, {"B", Silent}},
         "A",
         -1},
        {"shares that differ by one stay",
         {{"A", Silent}, {"A", Silent}, {"B", Silent}, {"C", Silent}},
         "B",
         -1},
        {"an address of nothing but responses being sent",
         {{"A", Stalled}, {"A", Stalled}, {"A", Stalled}, {"A", Stalled}},
         "B",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(static_cast<int>(c.held.size()));
        std::vector<int> fds;
        for (const Held& h : c.held) {
            ++f.now;
            const char* sent[] = {"", "GET", "PUT / HTTP/1.0\r\n\r\n"};
            fds.push_back(h.kind == Stalled ? f.stalled(h.peer) : f.open(sent[h.kind], h.peer));
        }
        ++f.now;
        const int newcomer = f.fake.connect(c.newcomer);
        f.socket(newcomer).input = "GET /new\r\n\r\n";
        f.run();
        for (size_t i = 0; i < fds.size(); ++i)
            EXPECT_EQ(f.socket(fds[i]).closed, static_cast<int>(i) == c.closed) << i;
        EXPECT_EQ(f.socket(newcomer).output, c.closed >= 0 ? "ANSWER GET /new" : "");
        EXPECT_EQ(f.handler.visits.size(), fds.size() + (c.closed >= 0 ? 1 : 0));
    }
}

// When every slot holds a response its peer does not take, a request from an address that holds fewer
// slots than another takes the slot of that address's oldest stalled response; otherwise it waits.
TEST(ConnectionPool, WhenTheSlotsRunOutTheAddressHoldingTheMostGivesOneUp) {
    const struct {
        int byA, byB;  // slots held with stalled responses, A's first
        std::string requester;
        bool answered;  // at once, at the expense of A's oldest
    } cases[] = {
        {kMaxConnectionSlots, 0, "B", true},
        {kMaxConnectionSlots, 0, "A", false},
        {200, 55, "B", true},
        {128, 127, "B", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.byA) + " " + std::to_string(c.byB) + " " + c.requester);
        Fixture f;
        std::vector<int> held;
        for (int i = 0; i < c.byA; ++i) held.push_back(f.stalled("A"));
        for (int i = 0; i < c.byB; ++i) held.push_back(f.stalled("B"));
        const int request = f.open("GET /mine\r\n\r\n", c.requester);
        EXPECT_EQ(f.socket(request).output, c.answered ? "ANSWER GET /mine" : "");
        EXPECT_EQ(f.socket(held.front()).closed, c.answered);
        EXPECT_EQ(std::count_if(held.begin(), held.end(), [&](int fd) { return f.socket(fd).closed; }),
                  c.answered ? 1 : 0);
    }
}

// A request still arriving holds no slot, however many there are: the next request is answered at once.
TEST(ConnectionPool, RequestsStillArrivingHoldNoSlot) {
    Fixture f;
    std::vector<int> begun;
    for (int i = 0; i < 2 * kMaxConnectionSlots; ++i)
        begun.push_back(f.open(i % 2 ? "G" : "PUT / HTTP/1.0\r\n"));
    const int request = f.open("GET /now\r\n\r\n");
    EXPECT_EQ(f.socket(request).output, "ANSWER GET /now");
    // A begun one that finishes is answered, and one that was no request can still send one.
    f.socket(begun[1]).input = "ET /1\r\n\r\n";
    f.socket(begun[0]).input = "GET /0\r\n\r\n";
    f.run();
    EXPECT_EQ(f.socket(begun[1]).output, "ANSWER GET /1");
    EXPECT_EQ(f.socket(begun[0]).output, "ANSWER GET /0");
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
        {"a request begun", [](Fixture& f) { return f.open("GET"); }, kHalfSentMs - 1, kHalfSentMs},
        {"not a request", [](Fixture& f) { return f.open("PUT / HTTP/1.0\r\n\r\n"); }, kHalfSentMs - 1,
         kHalfSentMs},
        {"a request begun later: from its first bytes",
         [](Fixture& f) {
             const int fd = f.open();
             f.now = 100;
             f.socket(fd).input = "G";
             f.run();
             f.now = 350;
             f.socket(fd).input = "E";  // more bytes do not put it off
             f.run();
             return fd;
         },
         100 + kHalfSentMs - 1, 100 + kHalfSentMs},
        {"a request begun just before the idle time: never past it",
         [](Fixture& f) {
             const int fd = f.open();
             f.now = kIdleMs - 10;
             f.socket(fd).input = "GET";
             f.run();
             return fd;
         },
         kIdleMs - 1, kIdleMs},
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
    // Accepted before the connections holding the slots, and after them: a sweep that frees the slots may
    // come to it before or after it has been given one.
    for (const bool waitingFirst : {true, false}) {
        SCOPED_TRACE(waitingFirst ? "accepted first" : "accepted last");
        Fixture f;
        const int early = waitingFirst ? f.open() : -1;
        f.now = kIdleMs / 2;
        for (int i = 0; i < kMaxConnectionSlots; ++i) f.stalled();
        const int waiting = waitingFirst ? early : f.open();
        f.socket(waiting).input = "GET /\r\n\r\n";
        f.run();
        const int64_t stallLimit = 6 * kIdleMs;
        f.pool.sweep(f.now + stallLimit - 1);
        EXPECT_FALSE(f.socket(waiting).closed) << "older than the idle time, but waiting";
        // The stalled responses time out; the request that waited past the idle time is answered.
        f.pool.sweep(f.now + stallLimit);
        f.run();
        EXPECT_EQ(f.socket(waiting).output, "ANSWER GET /");
    }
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
             for (int i = 0; i < kMaxConnectionSlots; ++i) f.stalled();
             return f.open();
         },
         [](Fixture& f, int fd) {
             f.socket(fd).input = "GET /\r\n\r\n";
             f.run();
         }},
        {"resuming a waiting request when a slot frees", kMaxConnectionSlots + 1,
         [](Fixture& f) {
             for (int i = 0; i < kMaxConnectionSlots; ++i) f.stalled();
             return f.open("GET /\r\n\r\n");
         },
         [](Fixture& f, int) {
             f.socket(10).hungUp = true;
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

TEST(ConnectionPool, TellsOfEveryRequestHandledAndTheBytesOfItsResponseThatWentOut) {
    Fixture f;
    f.open("GET /a\r\n\r\n");
    f.open("PUT /b\r\n\r\n");
    f.open("GE");
    // A peer that takes five bytes of its response and then hangs up.
    const int cut = f.fake.connect("10.0.0.9");
    f.socket(cut).room = 5;
    f.socket(cut).input = "GET /c\r\n\r\n";
    f.run();
    f.socket(cut).hungUp = true;
    f.run();
    EXPECT_EQ(f.handler.told, (std::vector<std::string>{
                                  "192.168.0.40 GET /a answered",
                                  "sent 1: 13",
                                  "192.168.0.40 PUT /b not answered",
                                  "10.0.0.9 GET /c answered",
                                  "sent 4: 5",
                              }))
        << "a request still arriving is not told of";
}

}  // namespace
}  // namespace brindlecor::server
