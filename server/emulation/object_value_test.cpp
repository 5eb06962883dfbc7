/*
 * Tests object values against one device image that holds an object of each type, plus objects
 * that cannot hold a value. It covers reading and display, parsing of edit-box text and JSON
 * scalars with the reason for each refusal, and the exact refusal messages. The write tests apply
 * the same value to two copies of the device, one by a form query and one by parseValue then
 * writeValue, and require identical RAM and status. They also check that special registers receive
 * writes and that refused values change nothing.
 */
#include "server/emulation/object_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/emulation/form_query.h"
#include "server/emulation/image_fixture.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::ImageFixture;
using Reason = ValueError::Reason;

// An object of every type, and a few that hold no value.
Device valueDevice() {
    Device d;
    // As the cases rely on, the second argument is the address (a bit number for a Bit) and the
    // third is the size. "far" at 300 is refused as beyond the bit area, and "name" with size 4
    // takes "abcd" but not "abcde".
    const auto image = ImageFixture()
                           .ram(0x10, "\xC8\xFF\xFF\x0A\x00\x00\x00\x80Hi\0\0")
                           .ram(0x20, "full")
                           .ram(0x2E0, "\x08")
                           .object("lamp", 3, 1, 0x20)       // bit 3, set
                           .object("speed", 0x10, 1, 0x21)   // 200
                           .object("level", 0x11, 2, 0x22)   // -1
                           .object("code", 0x13, 1, 0x23)    // 0x0A
                           .object("total", 0x14, 4, 0x24)   // INT32_MIN
                           .object("name", 0x18, 4, 0x27)    // "Hi" and zeros
                           .object("word", 0x20, 4, 0x27)    // four characters, no zero
                           .object("odd", 0x30, 1, 0x25)     // type code 5
                           .object("edge", 0xFFFF, 2, 0x22)  // would be read past 0xFFFF
                           .object("top", 0xFFFE, 4, 0x27)   // a text that runs past 0xFFFF
                           .object("far", 300, 1, 0x20)      // a bit beyond the bit area
                           .object("tx", 0xFF19, 3, 0x27)    // the serial output register
                           .object("send", 0xFF1E, 1, 0x21)  // the outgoing datagram register
                           .file("page.kvi", 0x10, "x")
                           .bytes();
    // The load must report no error. Status is then cleared, so the change flag checked later can
    // come only from the write under test.
    EXPECT_FALSE(d.loadImage(image));
    d.status = 0;
    // top's bytes are set after loading, right at the end of RAM with no zero byte, so reading top
    // gives None rather than a cut text.
    d.ram[0xFFFE] = 'a', d.ram[0xFFFF] = 'b';  // top's text, with no zero before the end of RAM
    return d;
}

DeviceObject objectNamed(const Device& d, std::string_view name) {
    // Objects are matched by the hash of their name. A missing one fails the test and returns a
    // default object.
    for (const DeviceObject& o : readObjects(d))
        if (o.hash == deviceHashOf(name)) return o;
    ADD_FAILURE() << "no object " << name;
    return {};
}

TEST(ObjectValue, ShownAsTheDeviceShowsEachType) {
    const Device d = valueDevice();
    struct Case {
        const char* name;
        ObjectValue value;
        const char* text;
    } cases[] = {
        {"lamp", ObjectValue::ofNumber(1), "1"},
        {"speed", ObjectValue::ofNumber(200), "200"},
        {"level", ObjectValue::ofNumber(-1), "-1"},
        {"code", ObjectValue::ofNumber(10), "0A"},
        {"total", ObjectValue::ofNumber(-2147483648LL), "-2147483648"},
        {"name", ObjectValue::ofText("Hi"), "Hi"},
        {"word", ObjectValue::ofText("full"), "full"},
        {"odd", ObjectValue{}, ""},
        {"edge", ObjectValue{}, ""},
        {"top", ObjectValue{}, ""},
    };
    for (const auto& c : cases) {
        const DeviceObject o = objectNamed(d, c.name);
        EXPECT_EQ(readValue(d, o), c.value) << c.name;
        // Each value is also formatted: Hex 10 shows as "0A", and None as "".
        EXPECT_EQ(valueText(o, readValue(d, o)), c.text) << c.name;
    }
}

TEST(ObjectValue, TextsAreParsedAndRangeCheckedByType) {
    const Device d = valueDevice();
    struct Case {
        const char* name;
        std::string text;
        ObjectValue value;  // when accepted
        std::optional<Reason> refused;
    } cases[] = {
        {"lamp", "1", ObjectValue::ofNumber(1), {}},
        {"lamp", " false ", ObjectValue::ofNumber(0), {}},
        {"lamp", "2", {}, Reason::OutOfRange},
        {"speed", "0", ObjectValue::ofNumber(0), {}},
        {"speed", "255", ObjectValue::ofNumber(255), {}},
        {"speed", "+7", ObjectValue::ofNumber(7), {}},
        {"speed", "0x1f", ObjectValue::ofNumber(31), {}},
        {"speed", "2e2", ObjectValue::ofNumber(200), {}},
        {"speed", "256", {}, Reason::OutOfRange},
        {"speed", "-1", {}, Reason::OutOfRange},
        {"speed", "99999999999999999999999", {}, Reason::OutOfRange},
        {"speed", "1e400", {}, Reason::OutOfRange},
        {"speed", "1e-400", {}, Reason::NotWhole},
        {"speed", "2.5", {}, Reason::NotWhole},
        {"speed", "", {}, Reason::NotANumber},
        {"speed", "12abc", {}, Reason::NotANumber},
        {"speed", "inf", {}, Reason::NotANumber},
        {"level", "-32768", ObjectValue::ofNumber(-32768), {}},
        {"level", "32767", ObjectValue::ofNumber(32767), {}},
        {"level", "32768", {}, Reason::OutOfRange},
        {"level", "-32769", {}, Reason::OutOfRange},
        {"total", "-2147483648", ObjectValue::ofNumber(-2147483648LL), {}},
        {"total", "2147483647", ObjectValue::ofNumber(2147483647), {}},
        {"total", "2147483648", {}, Reason::OutOfRange},
        {"code", "ff", ObjectValue::ofNumber(255), {}},
        {"code", "0x0A", ObjectValue::ofNumber(10), {}},
        {"code", "&h7", ObjectValue::ofNumber(7), {}},
        {"code", "100", {}, Reason::OutOfRange},
        {"code", "g1", {}, Reason::NotANumber},
        {"name", "", ObjectValue::ofText(""), {}},
        {"name", "abcd", ObjectValue::ofText("abcd"), {}},
        {"name", " a b", ObjectValue::ofText(" a b"), {}},
        {"name", "abcde", {}, Reason::TooLong},
        {"name", std::string("a\0b", 3), {}, Reason::ZeroByte},
        {"odd", "1", {}, Reason::NoValue},
        {"edge", "1", {}, Reason::NoValue},
        {"far", "1", {}, Reason::NoValue},
    };
    for (const auto& c : cases) {
        // The explicit string_view selects the text overload; a plain std::string would also
        // convert to ScalarValue. It also keeps the embedded zero of "a\0b", whose length is 3.
        const ParsedValue parsed = parseValue(objectNamed(d, c.name), std::string_view(c.text));
        const std::string label = std::string(c.name) + " \"" + c.text + "\"";
        if (!c.refused) {
            // On an unexpected refusal, the message printed is the refusal's own text.
            ASSERT_TRUE(parsed.ok()) << label << ": " << parsed.error->text;
            EXPECT_EQ(parsed.value, c.value) << label;
        } else {
            ASSERT_FALSE(parsed.ok()) << label;
            EXPECT_EQ(parsed.error->reason, *c.refused) << label << ": " << parsed.error->text;
        }
    }
}

TEST(ObjectValue, JsonValuesMustHaveTheObjectsType) {
    const Device d = valueDevice();
    struct Case {
        const char* name;
        ScalarValue json;
        ObjectValue value;
        std::optional<Reason> refused;
    } cases[] = {
        {"lamp", true, ObjectValue::ofNumber(1), {}},
        {"lamp", int64_t{0}, ObjectValue::ofNumber(0), {}},
        {"speed", int64_t{255}, ObjectValue::ofNumber(255), {}},
        {"speed", 3.0, ObjectValue::ofNumber(3), {}},
        {"speed", int64_t{256}, {}, Reason::OutOfRange},
        {"speed", 2.5, {}, Reason::NotWhole},
        {"speed", std::string("12"), {}, Reason::WrongType},
        {"speed", false, {}, Reason::WrongType},
        {"speed", nullptr, {}, Reason::WrongType},
        {"total", 1e300, {}, Reason::OutOfRange},
        {"code", int64_t{31}, ObjectValue::ofNumber(31), {}},
        {"code", std::string("1F"), ObjectValue::ofNumber(31), {}},
        {"name", std::string("Hey"), ObjectValue::ofText("Hey"), {}},
        {"name", int64_t{5}, {}, Reason::WrongType},
        {"name", std::string("Hello"), {}, Reason::TooLong},
    };
    for (const auto& c : cases) {
        const ParsedValue parsed = parseValue(objectNamed(d, c.name), c.json);
        if (!c.refused) {
            // The variant's index labels which JSON kind failed, since the value itself is not
            // printed.
            ASSERT_TRUE(parsed.ok()) << c.name << " case " << c.json.index() << ": " << parsed.error->text;
            EXPECT_EQ(parsed.value, c.value) << c.name;
        } else {
            ASSERT_FALSE(parsed.ok()) << c.name << " case " << c.json.index();
            EXPECT_EQ(parsed.error->reason, *c.refused) << c.name << ": " << parsed.error->text;
        }
    }
}

TEST(ObjectValue, RefusalsSayWhy) {
    const Device d = valueDevice();
    EXPECT_EQ(parseValue(objectNamed(d, "speed"), std::string_view("300")).error->text,
              "300 is out of range for a Byte object (0 to 255)");
    EXPECT_EQ(parseValue(objectNamed(d, "code"), std::string_view("1FF")).error->text,
              "1FF is out of range for a Hex object (00 to FF)");
    EXPECT_EQ(parseValue(objectNamed(d, "level"), std::string_view("ten")).error->text,
              "\"ten\" is not a number");
    EXPECT_EQ(parseValue(objectNamed(d, "level"), ScalarValue(int64_t{-40000})).error->text,
              "-40000 is out of range for an Integer object (-32768 to 32767)");
    // UINT64_MAX is held at INT64_MAX for the range test, yet the message must still quote it as
    // written.
    EXPECT_EQ(parseValue(objectNamed(d, "total"), ScalarValue(UINT64_MAX)).error->text,
              "18446744073709551615 is out of range for a Long object (-2147483648 to 2147483647)");
    EXPECT_EQ(parseValue(objectNamed(d, "name"), std::string_view("abcde")).error->text,
              "the text has 5 characters; this String object holds at most 4");
    EXPECT_EQ(parseValue(objectNamed(d, "total"), ScalarValue(std::string("7"))).error->text,
              "a Long object takes a number, not a text");
    EXPECT_EQ(parseValue(objectNamed(d, "odd"), std::string_view("1")).error->text,
              "an object of type code 5 holds no value");
}

// The bench writes each type as a form does: the same value, the same bytes, the same change flag.
TEST(ObjectValue, WritesAsAFormWrites) {
    struct Case {
        const char* query;  // a form's pair
        const char* name;
        std::string text;  // the same value for the bench
    } cases[] = {
        {"lamp=0", "lamp", "0"},       {"speed=7", "speed", "7"},   {"level=-300", "level", "-300"},
        {"code=1f", "code", "1F"},     {"total=-2", "total", "-2"}, {"name=ab", "name", "ab"},
        {"word=xyzw", "word", "xyzw"},
    };
    for (const auto& c : cases) {
        Device byForm = valueDevice();
        // The form path gets the same value as a request on page.kvi, a file in the fixture image.
        applyQuery(byForm, std::string("get /page.kvi?") + c.query + " h");
        Device byBench = valueDevice();
        const ParsedValue parsed = parseValue(objectNamed(byBench, c.name), std::string_view(c.text));
        ASSERT_TRUE(parsed.ok()) << c.name;
        // writeValue returns no error on success.
        EXPECT_FALSE(writeValue(byBench, objectNamed(byBench, c.name), parsed.value));
        EXPECT_EQ(byBench.ram, byForm.ram) << c.query;
        EXPECT_EQ(byBench.status, byForm.status) << c.query;
        // Equal status alone could come from both sides missing the flag, so the flag is also
        // required to be set.
        EXPECT_EQ(byBench.status & kChangeFlag, kChangeFlag) << c.query;
    }
}

TEST(ObjectValue, WritesGoThroughTheSpecialRegistersAndRefusalsWriteNothing) {
    struct Recorder : DeviceEffects {
        std::string serial;
        int datagrams = 0;
        void serialOutput(uint8_t b) override { serial += static_cast<char>(b); }
        void sendOutgoingDatagram() override { ++datagrams; }
    } fx;
    Device d = valueDevice();
    d.setEffects(&fx);
    // tx has size 3; "ok" must reach the serial output as exactly two characters, with no zero
    // padding.
    EXPECT_FALSE(writeValue(d, objectNamed(d, "tx"), ObjectValue::ofText("ok")));
    EXPECT_EQ(fx.serial, "ok") << "the characters go out, without padding";
    // A write to the outgoing datagram register must trigger exactly one send.
    EXPECT_FALSE(writeValue(d, objectNamed(d, "send"), ObjectValue::ofNumber(1)));
    EXPECT_EQ(fx.datagrams, 1);

    // Snapshots RAM and clears status before the refusals, so any byte or flag they changed would
    // show.
    const auto before = d.ram;
    d.status = 0;
    EXPECT_EQ(writeValue(d, objectNamed(d, "speed"), ObjectValue::ofNumber(256))->reason, Reason::OutOfRange);
    EXPECT_EQ(writeValue(d, objectNamed(d, "name"), ObjectValue::ofNumber(1))->reason, Reason::WrongType);
    EXPECT_EQ(writeValue(d, objectNamed(d, "edge"), ObjectValue::ofNumber(1))->reason, Reason::NoValue);
    // Four characters exceed tx's size of 3. The serial register gets no room check, but the
    // length check still refuses the text, so nothing is sent.
    EXPECT_EQ(writeValue(d, objectNamed(d, "tx"), ObjectValue::ofText("long"))->reason, Reason::TooLong);
    EXPECT_EQ(d.ram, before);
    EXPECT_EQ(d.status, 0);
    // The serial output still holds only the earlier "ok", so the refused text sent nothing.
    EXPECT_EQ(fx.serial, "ok");
}

}  // namespace
}  // namespace brindlecor::server
