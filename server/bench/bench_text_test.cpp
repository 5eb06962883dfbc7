/*
 * Tests the panel text helpers on objects built from fixed values: address wording, the filter
 * over each field, the wording of request answers and the column layout of serial dump lines.
 */
#include "server/bench/bench_text.h"

#include <gtest/gtest.h>

#include "common/format/image_layout.h"

namespace brindlecor::server {
namespace {

namespace img = brindlecor::image;

// Every object gets the same hash, so a hash-key filter such as "1a2b3c" matches both test
// objects.
BenchObject object(std::string name, uint16_t address, uint8_t type) {
    DeviceObject o;
    o.hash = 0x1A2B3C4D;
    o.address = address;
    o.size = 1;
    o.flags = img::kObjectEntry | type;
    o.name = std::move(name);
    return {o, ObjectValue::ofNumber(0)};
}

TEST(BenchText, AddressesAndTheFilter) {
    const BenchObject temp = object("Temp", 0x40, img::kTypeByte);
    const BenchObject lamp = object("", 5, img::kTypeBit);
    EXPECT_EQ(objectAddressText(temp.object), "0x0040");
    EXPECT_EQ(objectAddressText(lamp.object), "bit 5");

    // Each case says whether temp and lamp match: "byte" matches by type name, "0x0040" by address
    // text and "bit 5" by the Bit object's address text.
    struct Case {
        const char* filter;
        bool temp, lamp;
    } cases[] = {
        {"", true, true},        {"  ", true, true},     {"tEMp", true, false},
        {" temp ", true, false}, {"byte", true, false},  {"bit 5", false, true},
        {"0x0040", true, false}, {"1a2b3c", true, true}, {"nothing", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectMatches(temp, c.filter), c.temp) << c.filter;
        EXPECT_EQ(objectMatches(lamp, c.filter), c.lamp) << c.filter;
    }
}

TEST(BenchText, RequestAnswers) {
    RequestRecord r;
    r.answer = HttpAnswer::Page;
    EXPECT_EQ(requestAnswerText(r), "page");
    r.answer = HttpAnswer::NotFound;
    r.status = 404;
    EXPECT_EQ(requestAnswerText(r), "not found (404)");
}

TEST(BenchText, SerialDumpLines) {
    // Six bytes leave ten empty columns, so 3 * 10 + 2 spaces come before the text column, and \r,
    // \n, \0 and \xE9 show as dots.
    EXPECT_EQ(serialDumpLine(0x10, std::string("Hi\r\n\x00\xE9", 6)),
              "00000010  48 69 0D 0A 00 E9" + std::string(3 * 10 + 2, ' ') + "Hi....");
    const std::string full = serialDumpLine(0, "0123456789abcdefXYZ");
    EXPECT_EQ(full, "00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef")
        << "one line takes sixteen bytes";
    // A full line is 9 + 48 + 2 + 16 = 75 characters. An empty line with the nine-digit offset
    // 0x123456789 is 10 + 48 + 2 = 60, which is 75 - 16 + 1.
    EXPECT_EQ(serialDumpLine(0x123456789, "").size(), full.size() - kDumpLineBytes + 1)
        << "an empty line keeps the columns; a long offset widens it";
}

}  // namespace
}  // namespace brindlecor::server
