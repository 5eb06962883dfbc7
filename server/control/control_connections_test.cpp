#include "server/control/control_connections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/bench/device_bench_fixture.h"
#include "server/connections/fake_sockets.h"
#include "server/control/control_http.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::FakeSockets;

// The interface over the named bench, asking for a token, with what the connections asked of it.
struct Handler : ControlHandler {
    Handler() { api.listenOn("127.0.0.1", 8081); }
    std::optional<ControlAnswer> judge(const ControlRequest& head) override { return api.judge(head); }
    ControlAnswer handle(const ControlRequest& request) override {
        handled.push_back(request.method + " " + request.path + " " + request.body);
        return api.handle(request);
    }
    void streamOpening() override { ++openings; }
    void streamsChanged() override { ++changes; }

    brindlecor::testing::NamedBench b;
    ControlApi api{b.bench, "s3cret"};
    std::vector<std::string> handled;
    int openings = 0;
    int changes = 0;
};

constexpr ControlLimits kLimits{
    .connections = 4,
    .streams = 3,
    .liveReloadStreams = 2,
    .idleMs = 1000,
    .requestMs = 500,
    .answerMs = 2000,
    .streamBacklog = 1024,
    .streamSendBuffer = 4096,
    .streamStallMs = 3000,
    .evictionsPerSweep = 2,
};

const std::string kGood = "Host: 127.0.0.1:8081\r\nAuthorization: Bearer s3cret\r\n";

struct Fixture {
    Fixture() { EXPECT_TRUE(pool.startAccepting(FakeSockets::kListener)); }
    void run() {
        for (int i = 0; i < 1000; ++i) {
            pool.serviceReadiness(now);
            if (fake.lastReady == 0) return;
        }
        ADD_FAILURE() << "readiness never settles";
    }
    int open(const std::string& sent = "") {
        const int fd = fake.connect("127.0.0.1");
        fake.sockets[fd].input = sent;
        run();
        return fd;
    }
    void sweepAt(int64_t t) {
        now = t;
        pool.sweep(now);
        run();
    }
    FakeSockets::Socket& socket(int fd) { return fake.sockets.at(fd); }

    FakeSockets fake;
    Handler handler;
    ControlConnections pool{fake, handler, kLimits};
    int64_t now = 0;
};

// A refusal goes out as soon as the head is in, while every byte of the body still waits unread; the
// connection then reads a little of what follows away, so that the client gets the answer, and closes.
TEST(ControlConnections, RefusesFromTheHeadBeforeReadingAByteOfTheBody) {
    const std::string body(2 << 20, 'x');
    const struct {
        std::string head;
        std::string status;
    } cases[] = {
        {"PUT /api/objects/temp HTTP/1.1\r\nHost: 127.0.0.1:8081\r\nAuthorization: Bearer wrong\r\n"
         "Content-Type: application/json\r\nContent-Length: 1000000000000\r\n\r\n",
         "HTTP/1.1 401 Unauthorized"},
        {"PUT /api/objects/temp HTTP/1.1\r\n" + kGood +
             "Content-Type: application/json\r\nContent-Length: 1000000000000\r\n\r\n",
         "HTTP/1.1 413 Content Too Large"},
        {"POST /api/reset HTTP/1.1\r\n" + kGood + "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\n",
         "HTTP/1.1 415 Unsupported Media Type"},
        {"POST /api/reset HTTP/1.1\r\nHost: evil.example:8081\r\nContent-Type: application/json\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"PUT /api/objects/temp HTTP/1.1\r\n" + kGood + "Origin: http://127.0.0.1:8080\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"PUT /api/objects/temp HTTP/1.1\r\n" + kGood + "X: " + std::string(kMaxControlHead, 'a'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"\x16\x03\x01\x02\x01\xFC\x03\x03\r\n\r\n", "HTTP/1.1 400 Bad Request"},  // TLS, say
    };
    for (const auto& c : cases) {
        Fixture f;
        const int fd = f.fake.connect("127.0.0.1");
        f.socket(fd).room = 0;  // the answer waits, so that what was read by then shows
        f.socket(fd).input = c.head + body;
        f.run();
        const size_t head = std::min(c.head.size(), kMaxControlHead);
        EXPECT_EQ(f.socket(fd).input.size(), c.head.size() + body.size() - head) << c.status << ": unread";
        EXPECT_EQ(f.socket(fd).events, kWritable) << c.status << ": reads nothing more until it is answered";
        f.socket(fd).room = SIZE_MAX;
        f.run();
        EXPECT_TRUE(f.socket(fd).output.starts_with(c.status + "\r\n")) << f.socket(fd).output;
        EXPECT_NE(f.socket(fd).output.find("Connection: close\r\n"), std::string::npos);
        EXPECT_TRUE(f.socket(fd).shutDown);
        EXPECT_TRUE(f.socket(fd).closed) << c.status << ": closed after a megabyte read away";
        EXPECT_GT(f.socket(fd).input.size(), body.size() - (1100u << 10));
        EXPECT_EQ(f.handler.handled.size(), 0u) << c.status;
        EXPECT_EQ(f.handler.b.device.ram[0x40], 200) << c.status;
    }

    // A refusal with nothing after it closes at once.
    Fixture f;
    const int fd = f.open(
        "PUT /api/objects/temp HTTP/1.1\r\nHost: 127.0.0.1:8081\r\nContent-Length: 1000000000000\r\n\r\n");
    EXPECT_TRUE(f.socket(fd).output.starts_with("HTTP/1.1 401 ")) << f.socket(fd).output;
    EXPECT_TRUE(f.socket(fd).closed);
}

TEST(ControlConnections, KeepsAConnectionForTheNextRequestUnlessItIsToEnd) {
    Fixture f;
    // Two requests at once: the body is read to its length and no further, the second waits its turn.
    const std::string put = "PUT /api/objects/temp HTTP/1.1\r\n" + kGood +
                            "Content-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"value\": 7}";
    const std::string get = "GET /api/objects/temp HTTP/1.1\r\n" + kGood + "\r\n";
    const int fd = f.open(put + get);
    EXPECT_EQ(f.handler.handled,
              (std::vector<std::string>{"PUT /api/objects/temp {\"value\": 7}", "GET /api/objects/temp "}));
    const std::string& out = f.socket(fd).output;
    EXPECT_EQ(out.find("HTTP/1.1 200 OK"), 0u);
    EXPECT_NE(out.find("HTTP/1.1 200 OK", 10), std::string::npos);
    EXPECT_EQ(out.find("Connection: close"), std::string::npos);
    EXPECT_FALSE(f.socket(fd).closed);
    EXPECT_EQ(f.handler.b.device.ram[0x40], 7);

    // The body may come in parts, after an interim answer when the client asks for one.
    const int parts =
        f.open("PUT /api/objects/temp HTTP/1.1\r\n" + kGood +
               "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 12\r\n\r\n");
    EXPECT_EQ(f.socket(parts).output, kContinueBytes);
    f.socket(parts).input = "{\"value\":";
    f.run();
    f.socket(parts).input = " 8}";
    f.run();
    EXPECT_EQ(f.handler.b.device.ram[0x40], 8);

    for (const std::string& ending :
         {std::string("GET /api/objects/temp HTTP/1.0\r\nAuthorization: Bearer s3cret\r\n\r\n"),
          "GET /api/objects/temp HTTP/1.1\r\n" + kGood + "Connection: close\r\n\r\n"}) {
        const int once = f.open(ending + get);
        EXPECT_NE(f.socket(once).output.find("\r\nConnection: close\r\n"), std::string::npos) << ending;
        EXPECT_EQ(f.socket(once).output.find("HTTP/1.1", 5), std::string::npos) << "one answer only";
        EXPECT_TRUE(f.socket(once).shutDown);
        EXPECT_EQ(f.socket(once).input, "") << "what followed was read away";
        f.socket(once).peerClosed = true;
        f.run();
        EXPECT_TRUE(f.socket(once).closed) << ending;
    }
}

TEST(ControlConnections, ClosesSilentHalfSentAndStalledConnections) {
    Fixture f;
    const int silent = f.open();
    f.now = 400;
    const int trickling = f.open("GET /api/objects HTTP/1.1\r\n");
    const int halfBody = f.open("PUT /api/objects/temp HTTP/1.1\r\n" + kGood +
                                "Content-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"val");
    const int answered = f.open("GET /api/objects/temp HTTP/1.1\r\n" + kGood + "\r\n");
    f.now = 800;
    f.socket(trickling).input = "Host: 127.0.0.1:8081\r\n";  // bytes keep coming, the request never ends
    f.run();
    f.sweepAt(899);
    EXPECT_FALSE(f.socket(trickling).closed);
    EXPECT_FALSE(f.socket(halfBody).closed);
    f.sweepAt(900);
    EXPECT_TRUE(f.socket(trickling).closed) << "half-sent: from its first byte";
    EXPECT_TRUE(f.socket(halfBody).closed);
    EXPECT_FALSE(f.socket(silent).closed);
    f.sweepAt(1000);
    EXPECT_TRUE(f.socket(silent).closed) << "idle";
    EXPECT_FALSE(f.socket(answered).closed) << "idle since its answer";
    f.sweepAt(1400);
    EXPECT_TRUE(f.socket(answered).closed);

    // An answer its client does not take.
    const int stalled = f.fake.connect("127.0.0.1");
    f.socket(stalled).room = 10;
    f.socket(stalled).input = "GET /api/objects HTTP/1.1\r\n" + kGood + "\r\n";
    f.run();
    f.sweepAt(3399);
    EXPECT_FALSE(f.socket(stalled).closed);
    f.sweepAt(3400);
    EXPECT_TRUE(f.socket(stalled).closed);
    EXPECT_EQ(f.pool.openConnections(), 0);
}

TEST(ControlConnections, BoundsConnectionsAndStreams) {
    Fixture f;
    const std::string events = "GET /api/events HTTP/1.1\r\n" + kGood + "\r\n";
    const std::string live = "GET /live-reload HTTP/1.1\r\n\r\n";
    const int oldest = f.open();
    const int half = f.open("GET /api");
    const int stream = f.open(events);
    const int liveOne = f.open(live);
    EXPECT_EQ(f.pool.openConnections(), 4);
    EXPECT_EQ(f.pool.streamKinds(), kAllBenchEvents | kLiveReloadStream);
    EXPECT_EQ(f.handler.openings, 2);
    EXPECT_TRUE(f.socket(stream).output.ends_with("\r\n\r\n: open\n\n")) << f.socket(stream).output;
    EXPECT_EQ(f.socket(stream).sendBuffer, kLimits.streamSendBuffer);
    EXPECT_EQ(f.socket(oldest).sendBuffer, 0);

    // At the bound the oldest connection without an answer or a stream gives way, then the next oldest.
    const int newcomer = f.open(live);
    EXPECT_TRUE(f.socket(oldest).closed);
    const int another = f.open(live);
    EXPECT_TRUE(f.socket(half).closed);
    EXPECT_FALSE(f.socket(newcomer).closed);
    // Live-reload streams at their bound: the oldest gives way to the newest.
    EXPECT_TRUE(f.socket(liveOne).closed);
    EXPECT_FALSE(f.socket(another).closed);
    // Every connection streams or answers: a newcomer waits in the kernel, unaccepted.
    const int answering = f.fake.connect("127.0.0.1");
    f.socket(answering).room = 0;
    f.socket(answering).input = "GET /api/objects HTTP/1.1\r\n" + kGood + "\r\n";
    f.run();
    const int waiting = f.open();
    EXPECT_EQ(f.fake.backlog.size(), 1u);
    EXPECT_EQ(f.fake.listenerEvents, 0u);
    // As many gave way as a sweep allows: one that could give way stays until the next sweep.
    f.socket(answering).room = SIZE_MAX;
    f.run();
    EXPECT_EQ(f.fake.backlog.size(), 1u);
    EXPECT_FALSE(f.socket(answering).closed);
    f.sweepAt(1);
    EXPECT_TRUE(f.socket(answering).closed);
    EXPECT_FALSE(f.socket(waiting).closed);
    EXPECT_EQ(f.fake.backlog.size(), 0u);
    EXPECT_EQ(f.pool.openStreams(), 3);
    // The next newcomer takes the place of the one that waited and said nothing since.
    const int next = f.open();
    EXPECT_TRUE(f.socket(waiting).closed);
    EXPECT_FALSE(f.socket(next).closed);
    f.pool.closeAll();
    EXPECT_EQ(f.pool.streamKinds(), 0u);

    // Streams at their bound: the next is refused.
    for (int i = 0; i < 3; ++i) f.open(events);
    const int fourth = f.open(events);
    EXPECT_TRUE(f.socket(fourth).output.starts_with("HTTP/1.1 503 Service Unavailable"))
        << f.socket(fourth).output;
    EXPECT_TRUE(f.socket(fourth).closed);
}

TEST(ControlConnections, StreamsGetWhatIsPublishedAndOneThatDoesNotReadIsClosed) {
    Fixture f;
    const int objects = f.open("GET /api/events?kinds=objects HTTP/1.1\r\n" + kGood + "\r\n");
    const int live = f.open("GET /live-reload HTTP/1.1\r\n\r\n");
    const int slow = f.open("GET /api/events?kinds=objects HTTP/1.1\r\n" + kGood + "\r\n");
    f.socket(objects).output.clear();
    f.socket(live).output.clear();
    f.socket(slow).output.clear();
    f.socket(slow).room = 0;

    f.pool.publish(kObjectEvents, "data: 1\n\n");
    f.pool.publish(kVisitEvents, "data: visit\n\n");
    f.pool.publish(kLiveReloadStream, "data: reload\n\n");
    EXPECT_EQ(f.socket(objects).output, "") << "sent once the run is told";
    f.pool.flush(f.now);
    EXPECT_EQ(f.socket(objects).output, "data: 1\n\n");
    EXPECT_EQ(f.socket(live).output, "data: reload\n\n");
    EXPECT_EQ(f.socket(slow).events, kReadable | kWritable);
    // What waited goes once the client reads again, in order with what comes meanwhile.
    f.pool.publish(kObjectEvents, "data: 2\n\n");
    f.pool.flush(f.now);
    f.socket(slow).room = 12;
    f.run();
    EXPECT_EQ(f.socket(slow).output, "data: 1\n\ndat");
    f.socket(slow).room = SIZE_MAX;
    f.run();
    EXPECT_EQ(f.socket(slow).output, "data: 1\n\ndata: 2\n\n");
    EXPECT_EQ(f.socket(slow).events, kReadable);
    f.socket(slow).output.clear();
    f.socket(slow).room = 0;

    // A client that sends on a stream is read away; one that ends it ends it.
    f.socket(objects).input = "anything";
    f.run();
    EXPECT_FALSE(f.socket(objects).closed);
    f.socket(objects).peerClosed = true;
    f.run();
    EXPECT_TRUE(f.socket(objects).closed);
    EXPECT_EQ(f.pool.streamKinds(), kObjectEvents | kLiveReloadStream);

    // Unsent bytes are bounded, and so is the time a stream may take none of them.
    for (int i = 0; i < 200; ++i) f.pool.publish(kObjectEvents, "data: 1\n\n");
    EXPECT_TRUE(f.socket(slow).closed) << "more than the backlog waited";
    const int stalled = f.open("GET /api/events HTTP/1.1\r\n" + kGood + "\r\n");
    f.socket(stalled).room = 0;
    f.pool.publish(kObjectEvents, "data: 2\n\n");
    f.pool.flush(f.now);
    f.sweepAt(2999);
    EXPECT_FALSE(f.socket(stalled).closed);
    EXPECT_FALSE(f.socket(live).closed) << "a quiet stream waits as long as it likes";
    f.sweepAt(3000);
    EXPECT_TRUE(f.socket(stalled).closed);
    EXPECT_FALSE(f.socket(live).closed);
}

}  // namespace
}  // namespace brindlecor::server
