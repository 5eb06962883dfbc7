/*
 * Tests the bench on the named fixture: listing and writing objects, which events reach which
 * subscribers, queued delivery with a wake, that watching leaves the device's answers unchanged,
 * and the bounds of raw RAM reads. The Bench helper words every event as a short line, and take
 * hands them over while clearing the record. Each check therefore compares exactly the events
 * since the previous take.
 */
#include "server/bench/device_bench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/bench/device_bench_fixture.h"
#include "server/emulation/http_responder.h"
#include "server/emulation/serial_protocol.h"

namespace brindlecor::server {
namespace {

// The named bench, keeping what it tells.
struct Bench : brindlecor::testing::NamedBench {
    // Every event, in short.
    int subscribeAll() {
        // Subscribes to every kind and words each variant alternative separately: an object change
        // as key, old and new value and the writer's source.
        return bench.subscribe(kAllBenchEvents, [this](const BenchEvent& e) {
            if (const auto* c = std::get_if<ObjectChange>(&e))
                events.push_back(objectKey(c->object) + " " + valueText(c->object, c->oldValue) + " -> " +
                                 valueText(c->object, c->newValue) + " (" + writeSourceName(c->source) + ")");
            else if (const auto* v = std::get_if<VisitEvent>(&e))
                events.push_back("visit " + v->visitor + " " + std::to_string(v->accessCount));
            else if (const auto* i = std::get_if<ImageEvent>(&e))
                events.push_back(std::string("image ") + imageChangeName(i->change) + " " + i->path);
            else if (const auto* s = std::get_if<SerialEvent>(&e))
                events.push_back(
                    (s->direction == SerialDirection::Sent ? "serial sent " : "serial received ") + s->bytes);
            else if (const auto* r = std::get_if<RequestRecord>(&e))
                events.push_back("request " + r->path + " " + std::to_string(r->bytesSent));
        });
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        // Swapping leaves the record empty, so the next take sees only later events.
        out.swap(events);
        return out;
    }

    std::vector<std::string> events;
};

TEST(DeviceBench, ListsFindsAndWritesObjectsByName) {
    Bench b;
    const std::vector<BenchObject> objects = b.bench.objects();
    // Seven objects in table order: temp is first, and lamp, which the symbol file leaves unnamed,
    // goes by its hash key.
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(objects[0].key(), "temp");
    EXPECT_EQ(objects[0].valueText(), "200");
    EXPECT_EQ(std::string(objects[0].typeName()), "Byte");
    EXPECT_EQ(objects[4].key(), hashKey(deviceHashOf("lamp"))) << "without a name, by hash";
    EXPECT_EQ(objects[5].valueText(), "00") << "a Hex object's value, as a page shows it";

    auto written = b.bench.write("level", ScalarValue(int64_t{-300}));
    ASSERT_EQ(written.outcome, DeviceBench::WriteResult::Outcome::Written);
    EXPECT_EQ(written.object->value, ObjectValue::ofNumber(-300));
    // -300 is 0xFED4 in sixteen bits, and its low byte 0xD4 sits at 0x42, the object's address.
    EXPECT_EQ(b.device.ram[0x42], 0xD4);
    EXPECT_EQ(b.device.status & kChangeFlag, kChangeFlag);
    written = b.bench.writeText("lamp", "0");
    EXPECT_EQ(written.outcome, DeviceBench::WriteResult::Outcome::Written)
        << "found by the name the device knows";
    EXPECT_EQ(b.bench.object("greeting")->valueText(), "Hi");

    EXPECT_EQ(b.bench.write("nosuch", ScalarValue(int64_t{1})).outcome,
              DeviceBench::WriteResult::Outcome::UnknownObject);
    // RAM is snapshot and status cleared so the refused writes below can be shown to leave both
    // untouched.
    const auto ram = b.device.ram;
    b.device.status = 0;
    const auto refused = b.bench.writeText("greeting", "too long");
    ASSERT_EQ(refused.outcome, DeviceBench::WriteResult::Outcome::Refused);
    // TooLong comes from parsing, so writeParsed refuses before writing anything; the JSON string
    // "1" for the Byte temp is refused the same way as WrongType.
    EXPECT_EQ(refused.error->reason, ValueError::Reason::TooLong);
    EXPECT_EQ(b.bench.write("temp", ScalarValue(std::string("1"))).error->reason,
              ValueError::Reason::WrongType);
    EXPECT_EQ(b.device.ram, ram);
    EXPECT_EQ(b.device.status, 0);
}

TEST(DeviceBench, EventsOfTheKindsAskedForWhileSubscribed) {
    Bench b;
    // With no subscribers the watch stays detached, so the device has no write observer.
    EXPECT_EQ(b.device.writeObserver(), nullptr) << "nobody listens: the writers pay nothing";
    std::vector<std::string> visitsOnly;
    const int visits = b.bench.subscribe(
        kVisitEvents, [&](const BenchEvent& e) { visitsOnly.push_back(std::get<VisitEvent>(e).visitor); });
    // A visits-only subscription wants no object events, so the observer stays unset.
    EXPECT_EQ(b.device.writeObserver(), nullptr);
    const int all = b.subscribeAll();
    EXPECT_NE(b.device.writeObserver(), nullptr);

    HttpResponder responder;
    // The form request, the serial bytes and the bench write each appear with their own source in
    // the expected list.
    responder.handle(b.device, "GET /set.kvi?temp=7&greeting=abc HTTP/1.0\r\n\r\n");
    SerialProtocol serial(b.device);
    // Three bytes received on the serial port; the expected list shows them setting lamp from 1 to
    // 0 with source serial.
    for (uint8_t byte : {0xA0, 0x01, 0x00}) serial.receive(byte);
    b.bench.writeText("temp", "9");
    // Reset restores temp, greeting and lamp, each reported with source reset.
    b.bench.reset();
    b.bench.visited("10.0.0.7", 3);
    b.bench.imageChanged(ImageChange::Reloaded, "/tmp/site.kvb");
    b.serial.record(SerialDirection::Sent, "ok");
    const uint64_t n =
        b.requests.record(5, "10.0.0.7", "GET /x HTTP/1.0", HttpAnswer::NotFound, "HTTP/1.0 404", true);
    // The request is reported with the 30 bytes passed to sent.
    b.requests.sent(n, 30);
    EXPECT_EQ(b.take(), (std::vector<std::string>{
                            "temp 200 -> 7 (form)",
                            "greeting Hi -> abc (form)",
                            hashKey(deviceHashOf("lamp")) + " 1 -> 0 (serial)",
                            "temp 7 -> 9 (bench)",
                            "temp 9 -> 200 (reset)",
                            "greeting abc -> Hi (reset)",
                            hashKey(deviceHashOf("lamp")) + " 0 -> 1 (reset)",
                            "visit 10.0.0.7 3",
                            "image reloaded /tmp/site.kvb",
                            "serial sent ok",
                            "request /x 30",
                        }));
    // The visits-only subscriber heard the single visit and nothing of the other kinds.
    EXPECT_EQ(visitsOnly, std::vector<std::string>{"10.0.0.7"});

    // Unsubscribing and subscribing inside a call: the one that left hears nothing more, the one that came
    // hears what follows, and with nobody left for objects the writers pay nothing again.
    b.bench.unsubscribe(visits);
    int calls = 0, laterCalls = 0;
    int self = 0;
    // On its first call this subscriber leaves and adds another object subscriber, which gets id
    // self + 1 and is not told the event under way.
    self = b.bench.subscribe(kObjectEvents, [&](const BenchEvent&) {
        ++calls;
        b.bench.unsubscribe(self);
        b.bench.subscribe(kObjectEvents, [&](const BenchEvent&) { ++laterCalls; });
    });
    b.bench.writeText("temp", "1");
    b.bench.writeText("temp", "2");
    // The first write reached only self, and the second only the subscriber that self added; all
    // heard both.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(laterCalls, 1);
    b.bench.unsubscribe(all);
    b.bench.unsubscribe(self + 1);
    // With all and self + 1 gone, nobody wants object events, so the watch detached.
    EXPECT_EQ(b.device.writeObserver(), nullptr);
    b.serial.record(SerialDirection::Received, "x");
    b.bench.visited("10.0.0.8", 4);
    // The serial bytes and the visit that came after all left are not recorded.
    EXPECT_EQ(b.take().size(), 2u) << "the two writes before all went";
}

// With a wake, a writer only records its events, whoever subscribes: they are told in order when the bench
// delivers them, and an image event at once with those before it.
TEST(DeviceBench, WithAWakeEventsWaitForDelivery) {
    Bench b;
    int wakes = 0;
    // The wake only counts calls; the test calls deliver itself.
    b.bench.setWake([&] { ++wakes; });
    b.subscribeAll();
    int told = 0;
    // Sixty-four more object subscribers: two object events reach each of them at delivery, 128
    // calls.
    for (int i = 0; i < 64; ++i) b.bench.subscribe(kObjectEvents, [&](const BenchEvent&) { ++told; });
    b.bench.writeText("temp", "1");
    b.bench.visited("10.0.0.7", 3);
    b.bench.writeText("temp", "2");
    EXPECT_EQ(told, 0);
    EXPECT_EQ(b.take(), std::vector<std::string>{});
    EXPECT_EQ(wakes, 1) << "once for the run";
    b.bench.deliver();
    EXPECT_EQ(b.take(),
              (std::vector<std::string>{"temp 200 -> 1 (bench)", "visit 10.0.0.7 3", "temp 1 -> 2 (bench)"}));
    EXPECT_EQ(told, 128);
    b.bench.deliver();
    EXPECT_EQ(b.take(), std::vector<std::string>{}) << "each once";

    b.bench.writeText("temp", "3");
    // Delivery reset woken_, so the next run wakes again.
    EXPECT_EQ(wakes, 2);
    b.bench.imageChanged(ImageChange::Reloaded, "site.kvb");
    // imageChanged delivers at once, so the waiting write is told before the image event.
    EXPECT_EQ(b.take(), (std::vector<std::string>{"temp 2 -> 3 (bench)", "image reloaded site.kvb"}));

    // Events wait in a bounded queue: when the loop does not deliver, the oldest go.
    for (int32_t i = 0; i <= static_cast<int32_t>(kMaxWaitingEvents); ++i) b.bench.visited("10.0.0.7", i);
    b.bench.deliver();
    const std::vector<std::string> visits = b.take();
    EXPECT_EQ(visits.size(), kMaxWaitingEvents);
    EXPECT_EQ(visits.front(), "visit 10.0.0.7 1");
}

// A device whose bench is watched answers its port byte for byte as one that nobody watches.
TEST(DeviceBench, WatchingChangesNothingThePortAnswers) {
    Bench watched;
    watched.subscribeAll();
    Bench alone;
    // The two responders are built alike, one per device, so any difference could only come from
    // watching.
    HttpResponder a(true), b(true);
    for (const char* request :
         {"GET /set.kvi?temp=9&level=-5&greeting=a%20b HTTP/1.0\r\n\r\n", "GET /temp HTTP/1.0\r\n",
          "GET /data.xml HTTP/1.0\r\n", "GET /bad.htm HTTP/1.0\r\n", "GET /none HTTP/1.0\r\n"}) {
        EXPECT_EQ(a.handle(watched.device, request), b.handle(alone.device, request)) << request;
        EXPECT_EQ(a.response(), b.response()) << request;
        EXPECT_EQ(watched.device.ram, alone.device.ram) << request;
        EXPECT_EQ(watched.device.status, alone.device.status) << request;
    }
    EXPECT_EQ(watched.take().size(), 3u);
}

TEST(DeviceBench, RawRamReadsStayInsideRam) {
    Bench b;
    // Each case gives the bytes expected when read, or the error. 0xFFFE with 2 ends exactly at
    // the top, and 0xFFFF with 2 goes one past it. A zero length at 0x10000 is still refused,
    // because the address is outside RAM.
    struct Case {
        uint32_t address, length;
        std::string bytes;  // when read
        const char* error;
    } cases[] = {
        {0x48, 3, std::string("Hi\0", 3), ""},
        {0xFFFE, 2, std::string("\0\0", 2), ""},
        {0, 0, "", ""},
        {0xFFFF, 2, "", "RAM ends at 0xFFFF"},
        {0x10000, 0, "", "RAM ends at 0xFFFF"},
        {0, kMaxRamRead + 1, "", "at most 65536 bytes are read at a time"},
    };
    for (const auto& c : cases) {
        const DeviceBench::RamRead read = b.bench.readRam(c.address, c.length);
        EXPECT_EQ(read.error, c.error) << c.address << " " << c.length;
        EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), c.bytes) << c.address << " " << c.length;
    }
    // A read of the whole of RAM from 0 is allowed: the length equals kMaxRamRead and fits
    // exactly.
    EXPECT_EQ(b.bench.readRam(0, kMaxRamRead).bytes.size(), kMaxRamRead);
}

}  // namespace
}  // namespace brindlecor::server
