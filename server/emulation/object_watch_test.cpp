/*
 * Drives a device loaded from a fixture site through each kind of writer, namely HTTP form and
 * page, serial commands, a UDP record, bench writes, the countdown timer, reset and load. It
 * checks the exact change strings the watch reports. Watched loads the device, names the objects
 * and attaches the watch in its constructor, collecting each change as "name old -> new (source)".
 * take hands over what was collected and clears it. Further cases check that bytes outside every
 * object stay silent, that a new table is adopted without reports, that nested write scopes keep
 * their own sources, and that detaching stops reporting.
 */
#include "server/emulation/object_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/emulation/http_responder.h"
#include "server/emulation/image_fixture.h"
#include "server/emulation/serial_protocol.h"
#include "server/emulation/udp_services.h"
#include "tests/support/bytes.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::bytes;
using brindlecor::testing::ImageFixture;
using brindlecor::testing::symbolFor;

// A page that counts its visits in the Long `hits`, a form handler, and objects of several types.
ImageFixture watchedSite() {
    ImageFixture site;
    // speed starts at 5 from the byte placed at 0x10 and name starts as "Hi" from 0x18; the
    // expectations show every other object starting at zero.
    site.ram(0x10, "\x05")
        .ram(0x18, "Hi")
        .object("lamp", 1, 1, 0x20)
        .object("speed", 0x10, 1, 0x21)
        .object("level", 0x12, 2, 0x22)
        .object("name", 0x18, 4, 0x27)
        .object("hits", 0x20, 4, 0x24)
        .object("countdown", 0xFF1F, 1, 0x21)
        .file("count.htm", 0x40, "^\x95\x20\x00\x98")
        .file("set.kvi", 0x10, "ok");
    return site;
}

// Every change the watch reports, as "name old -> new (source)".
struct Watched {
    Watched() {
        // Every load in this file treats a false result from loadImage as success.
        EXPECT_FALSE(device.loadImage(watchedSite().bytes()));
        // The names are attached before the watch, so the baseline taken by attach already carries
        // them and every change prints its object's name.
        table.attachNames({symbolFor("lamp", 1, 1, 0x20), symbolFor("speed", 0x10, 1, 0x21),
                           symbolFor("level", 0x12, 2, 0x22), symbolFor("name", 0x18, 4, 0x27),
                           symbolFor("hits", 0x20, 4, 0x24), symbolFor("countdown", 0xFF1F, 1, 0x21)});
        watch.attach();
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        // Swapping returns everything reported since the last take and leaves seen empty.
        out.swap(seen);
        return out;
    }
    static std::string shown(const ObjectValue& v) {
        // Text values are quoted so that a string reads apart from a number.
        return v.kind == ObjectValue::Kind::Text ? '"' + v.text + '"' : std::to_string(v.number);
    }

    Device device;
    ObjectTable table{device};
    std::vector<std::string> seen;
    // The watch is declared after device, table and seen, so everything its constructor and sink
    // use is constructed first.
    ObjectWatch watch{device, table, [this](const ObjectChange& c) {
                          seen.push_back(objectKey(c.object) + " " + shown(c.oldValue) + " -> " +
                                         shown(c.newValue) + " (" + writeSourceName(c.source) + ")");
                      }};
};

TEST(ObjectWatch, EachWriterIsReportedWithItsSourceOncePerObject) {
    struct Case {
        const char* writer;
        std::function<void(Device&)> write;
        std::vector<std::string> expected;
    } cases[] = {
        {"form through the responder",
         [](Device& d) {
             HttpResponder responder;
             // One form request writes four objects. They come back in table order, with lamp
             // first, not in query order.
             responder.handle(d, "GET /set.kvi?name=abc&speed=9&lamp=1&level=5 HTTP/1.0\r\n\r\n");
         },
         {"lamp 0 -> 1 (form)", "speed 5 -> 9 (form)", "level 0 -> 5 (form)",
          "name \"Hi\" -> \"abc\" (form)"}},
        {"page counter",
         [](Device& d) {
             HttpResponder responder;
             responder.handle(d, "GET /count.htm HTTP/1.0\r\n\r\n");
         },
         {"hits 0 -> 1 (page)"}},
        {"serial write and bit write",
         [](Device& d) {
             SerialProtocol serial(d);
             // The bytes form two serial commands, and each one is reported as its own change.
             for (char b : bytes({0x81, 0x12, 0x34, 0x12, 0xA0, 1, 1}))
                 serial.receive(static_cast<uint8_t>(b));
         },
         {"level 0 -> 4660 (serial)", "lamp 0 -> 1 (serial)"}},
        {"udp record",
         [](Device& d) {
             const std::string record = bytes({0x02, 0xFD, 0x10, 0x00, 0x07, 0x42});
             applyRamWrites(d, {reinterpret_cast<const uint8_t*>(record.data()), record.size()});
         },
         {"speed 5 -> 7 (udp)"}},
        {"bytes of no object",
         [](Device& d) {
             // 0x11 lies between speed and level and 0x200 falls inside no object, so neither
             // write is reported.
             d.ramWrite(0x11, 1);
             d.ramWrite(0x200, 1);
         },
         {}},
        {"timer",
         [](Device& d) {
             {
                 Device::WriteScope scope(d, WriteSource::Bench);
                 // The bench write sets the count to 2, and each tick reports under the timer
                 // source. The third tick finds the count already at 0 and reports nothing.
                 d.ramWrite(kCountdownRegister, 2);
             }
             d.countdownTick();
             d.countdownTick();
             d.countdownTick();
         },
         {"countdown 0 -> 2 (bench)", "countdown 2 -> 1 (timer)", "countdown 1 -> 0 (timer)"}},
        {"bench",
         [](Device& d) {
             Device::WriteScope scope(d, WriteSource::Bench);
             d.ramWrite(0x10, 200);
         },
         {"speed 5 -> 200 (bench)"}},
        {"bench, part of a string",
         [](Device& d) {
             Device::WriteScope scope(d, WriteSource::Bench);
             d.ramWrite(0x10, 50);
             // Changing one character of name reports the whole string, "Hi" becoming "Xi".
             d.ramWrite(0x18, 'X');
         },
         {"speed 5 -> 50 (bench)", "name \"Hi\" -> \"Xi\" (bench)"}},
    };
    for (const auto& c : cases) {
        // A fresh Watched per case lets each case start from the fixture's initial values.
        Watched w;
        c.write(w.device);
        EXPECT_EQ(w.take(), c.expected) << c.writer;
    }

    // A reset and a reload that bring the initial values back, each reported once with its source.
    Watched w;
    {
        Device::WriteScope scope(w.device, WriteSource::Bench);
        w.device.ramWrite(0x10, 50);
    }
    // Discarding the bench change leaves only the reset's own report to compare.
    w.take();
    w.device.reset();
    EXPECT_EQ(w.take(), (std::vector<std::string>{"speed 50 -> 5 (reset)"}));
    {
        Device::WriteScope scope(w.device, WriteSource::Bench);
        w.device.ramWrite(0x12, 9);
    }
    w.take();
    // Reloading the same image gives the same entries, so the watch compares values instead of
    // taking a new baseline and reports level going back to 0.
    ASSERT_FALSE(w.device.loadImage(watchedSite().bytes()));
    EXPECT_EQ(w.take(), (std::vector<std::string>{"level 9 -> 0 (load)"}));
}

TEST(ObjectWatch, ANewTableIsNotReportedAndItsObjectsAreWatchedFromThen) {
    Watched w;
    // The new image holds one unnamed object at 0x10, starting from the 99 that the final
    // expectation shows.
    ASSERT_FALSE(w.device.loadImage(ImageFixture().ram(0x10, "\x63").object("other", 0x10, 1, 0x21).bytes()));
    EXPECT_TRUE(w.take().empty()) << "the old objects are gone; nothing of them is reported";
    {
        Device::WriteScope scope(w.device, WriteSource::Bench);
        // These three writes in one scope give a single report, 99 -> 2, and the write at 0x12
        // touches no object.
        w.device.ramWrite(0x10, 1);
        w.device.ramWrite(0x12, 1);  // level's old place: no object now
        w.device.ramWrite(0x10, 2);
    }
    // With no names attached, the object is keyed by hashKey of its device hash.
    EXPECT_EQ(w.take(), (std::vector<std::string>{hashKey(deviceHashOf("other")) + " 99 -> 2 (bench)"}));
}

TEST(ObjectWatch, AWriterInsideAnotherIsToldApartAndDetachingStopsIt) {
    Watched w;
    {
        // The inner Reset scope splits the outer one: speed's first write is reported before level
        // and its second after it, each under its own source.
        Device::WriteScope outer(w.device, WriteSource::Udp);
        w.device.ramWrite(0x10, 1);
        {
            Device::WriteScope inner(w.device, WriteSource::Reset);
            w.device.ramWrite(0x12, 1);
        }
        w.device.ramWrite(0x10, 2);
    }
    EXPECT_EQ(w.take(),
              (std::vector<std::string>{"speed 5 -> 1 (udp)", "level 0 -> 1 (reset)", "speed 1 -> 2 (udp)"}));

    w.watch.detach();
    EXPECT_EQ(w.device.writeObserver(), nullptr);
    // After detach, neither a RAM write nor a timer tick reaches the sink.
    w.device.ramWrite(0x10, 3);
    w.device.countdownTick();
    EXPECT_TRUE(w.take().empty());
}

}  // namespace
}  // namespace brindlecor::server
