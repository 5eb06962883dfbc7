/*
 * Drives PageCompiler over short pages against a fixed table of six objects, and checks the stored
 * bytes, the errors, notes, locations and columns the log recorded, and the page outcome. Each
 * case builds its own log, emitter and index through compile(), so no state passes between cases.
 * The RecordingView's answer decides whether reports stay silent or are answered with Cancel. A
 * last test calls emitConstant directly at the values where the constant form changes size.
 */
#include "builder/site/page_compiler.h"

#include <gtest/gtest.h>

#include "builder/log/testing_view.h"
#include "common/format/image_layout.h"
#include "common/format/name_hash.h"

namespace brindlecor::builder {
namespace {

using testing::RecordingView;

// Fills every field the compiler reads: name, type code, size (a String's size follows its load
// code, so msg's 20 shows up as 0x14 in the expected bytes), address, and the hash of the name as
// given.
ObjectRecord object(const std::string& name, uint8_t type, int16_t size, int32_t address) {
    ObjectRecord r;
    r.name = name;
    r.typeCode = type;
    r.size = size;
    r.address = address;
    r.hash = calcHASH(name);
    return r;
}

// Each type emitLoad handles appears once. temp and h are both one byte, but h is Hex, so a bare
// ^h^ ends in the hex output code instead of the decimal one. msg is a String, so its references
// stop right after the load.
const std::vector<ObjectRecord> kObjects = {
    object("temp", image::kTypeByte, 1, 0x40),  object("count", image::kTypeInteger, 2, 0x10),
    object("flags", image::kTypeLong, 4, 0x20), object("msg", image::kTypeString, 20, 0x100),
    object("h", image::kTypeHex, 1, 0x30),      object("b", image::kTypeBit, 1, 9),
};

// Holds the results of one compile: the emitted data bytes, the view that recorded every report,
// and whether the page finished or was cancelled. Setting view.answer before compile() chooses how
// reports are answered.
struct Compiled {
    std::string bytes;
    RecordingView view;
    PageOutcome outcome = PageOutcome::Finished;
};

// Answer Ok makes errors silent, so cases run without prompts. Any other answer leaves reports
// shown, so the view answers them, as the Cancel tests need.
void compile(const std::string& text, Compiled& c) {
    BuildLog log(c.view);
    log.setSilentErrors(c.view.answer == Answer::Ok);
    ImageEmitter out;
    // The data section is selected, so the emitted bytes land in data() up to dataPosition(),
    // which is what gets copied back into bytes.
    out.selectData();
    const ObjectIndex objects(kObjects);
    PageCompiler compiler(objects, out, log);
    c.outcome = compiler.compilePage(text, "site/page.htm");
    c.bytes.assign(out.data().begin(), out.data().begin() + static_cast<long>(out.dataPosition()));
}

// Builds the expected output from byte values. Values above 127 become negative chars, which still
// compare equal to the emitted bytes because both hold the same bits.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(PageCompiler, ReferenceFormsStoreTheirCodes) {
    // Every reference opens with the reference mark, a load code and the object's address, low
    // byte first: temp's 0x40 becomes 40 00.
    const std::string temp = bytes({0x5E, 0x83, 0x40, 0x00});
    const std::string count = bytes({0x5E, 0x86, 0x10, 0x00});
    const std::string flags = bytes({0x5E, 0x89, 0x20, 0x00});
    // A String's load carries its size (20 = 0x14) between the load code and the address 0x100,
    // stored as 00 01.
    const std::string msg = bytes({0x5E, 0x9E, 0x14, 0x00, 0x01});
    // Worked cases: 300 has bits in 0xFF00 but none in 0xFFFF8000, so it takes the two-byte form
    // 2C 01. "-1" is negated to 0xFFFFFFFF and needs four bytes, while "-0" stays 0 and fits one.
    // "'3" stores 1<<3 = 8, and "'31" stores 0x80000000. The "#", "$" and "'" tokens make their
    // own output, so no decimal output follows them. A found name compiles even when no closing
    // caret follows, as "^temp rest" shows.
    const struct {
        std::string page;
        std::string stored;
    } cases[] = {
        {"Temp: ^temp^ C", "Temp: " + temp + bytes({0x98}) + " C"},
        {"^Temp^", temp + bytes({0x98})},
        {"^count-1^", count + bytes({0x92, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x98})},
        {"^count+300^", count + bytes({0x8F, 0x2C, 0x01, 0xAA, 0x98})},
        {"^count+70000^", count + bytes({0x92, 0x70, 0x11, 0x01, 0x00, 0xAA, 0x98})},
        // The device reads a two-byte constant as signed: from 32768 up only the four-byte form keeps the
        // value.
        {"^count+40000^", count + bytes({0x92, 0x40, 0x9C, 0x00, 0x00, 0xAA, 0x98})},
        {"^count+32767^", count + bytes({0x8F, 0xFF, 0x7F, 0xAA, 0x98})},
        {"^count+32768^", count + bytes({0x92, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x98})},
        {"^count-32768^", count + bytes({0x92, 0x00, 0x80, 0xFF, 0xFF, 0xAA, 0x98})},
        {"^count-0^", count + bytes({0x8C, 0x00, 0xAA, 0x98})},
        {"^count*3^", count + bytes({0x8C, 0x03, 0xAD, 0x98})},
        {"^count/10^", count + bytes({0x8C, 0x0A, 0xB0, 0x98})},
        {"^count&0fh^", count + bytes({0x8C, 0x0F, 0xA1, 0x98})},
        {"^count|101b^", count + bytes({0x8C, 0x05, 0xA4, 0x98})},
        {"^count~17o^", count + bytes({0x8C, 0x0F, 0xA7, 0x98})},
        {"^count#2^", count + bytes({0x8C, 0x02, 0xB3})},
        {"^count$5^", count + bytes({0x8C, 0x05, 0xB6})},
        {"^flags'3^", flags + bytes({0x8C, 0x08, 0xB9})},
        {"^flags'31^", flags + bytes({0x92, 0x00, 0x00, 0x00, 0x80, 0xB9})},
        {"^count:s^", count + bytes({0xBC, 0x20, 0x2D})},
        {"^count:p^", count + bytes({0xBC, 0x2B, 0x2D})},
        {"^count:m^", count + bytes({0xBC, 0x50, 0x4D})},
        {"^count:exitif0^", count + bytes({0xC2})},
        {"^count:3^", count + bytes({0x9B, 0x03})},
        {"^msg^", msg},
        {"^msg:s^", msg},
        {"^msg+1^", msg},
        {"^h^", bytes({0x5E, 0x83, 0x30, 0x00, 0xBF})},
        {"^h+1^", bytes({0x5E, 0x83, 0x30, 0x00, 0x8C, 0x01, 0xAA, 0x98})},
        {"^b^", bytes({0x5E, 0x80, 0x09, 0x00, 0x98})},
        {"^temp(5^x", temp + "x"},
        {"5^^3", "5^^3"},
        {"^temp rest", temp + bytes({0x98}) + " rest"},
        {"^temp,x", temp + bytes({0x98}) + ",x"},
        {"a^temp", "a" + temp + bytes({0x98})},
    };
    // Each page compiles on its own, and the page text goes with any failure message so the
    // failing case is named.
    for (const auto& c : cases) {
        Compiled out;
        compile(c.page, out);
        EXPECT_EQ(out.bytes, c.stored) << c.page;
        EXPECT_TRUE(out.view.errors.empty()) << c.page;
    }
}

// Text around a bad reference is still stored. For a known object its load is stored too, and only
// the operator and its constant are dropped. An over-large bit number is the exception: it is
// clamped to 31 and still emitted.
TEST(PageCompiler, ProblemsAreReportedAndStoreNothingForTheBadPart) {
    const std::string temp = bytes({0x5E, 0x83, 0x40, 0x00});
    const std::string file = "\r\n\r\nFile: site/page.htm";
    const struct {
        std::string page;
        std::string stored;
        std::vector<std::string> errors;
    } cases[] = {
        {"a^ b", "a b", {"Object Processing|No Object Found by the Name: " + file}},
        {"x^nosuch^y", "xy", {"Object Processing|No Object Found by the Name: nosuch" + file}},
        {"z^", "z", {"Object Processing|No Object Found by the Name: " + file}},
        {"^flags'40^",
         bytes({0x5E, 0x89, 0x20, 0x00, 0x92, 0x00, 0x00, 0x00, 0x80, 0xB9}),
         {"Bit Object|object.bit bit must be less than 32"}},
        {"^temp:300^.", temp + ".", {"Object Processing|Digit Position Must Be 0-255: 300" + file}},
        {"^temp+zz^.", temp + ".", {"Object Processing|Not a Number: zz" + file}},
        {"^temp*^.", temp + ".", {"Object Processing|Not a Number: " + file}},
        {"^temp+99999999999^", temp, {"Object Processing|Number out of Range: 99999999999" + file}},
    };
    // Errors are silent here (answer Ok), yet errorState must be set and the page must still
    // finish.
    for (const auto& c : cases) {
        Compiled out;
        compile(c.page, out);
        EXPECT_EQ(out.bytes, c.stored) << c.page;
        EXPECT_EQ(out.view.errors, c.errors) << c.page;
        EXPECT_TRUE(out.view.errorState) << c.page;
        EXPECT_EQ(out.outcome, PageOutcome::Finished) << c.page;
    }
}

// A script's own carets are read as references; beside the designed error the console says why, and the
// stored bytes stay as designed.
TEST(PageCompiler, ACaretOfAScriptIsExplainedBesideTheError) {
    // This note is the cause objectError passes along, recorded with the page and line. It is
    // added only for a reference with an empty name, or an unknown one that no closing caret ends.
    const std::string note =
        "cause|site/page.htm:1|a '^' in a page starts a reference; write '^^' for a caret";
    // "x^nosuch^y" is named and closed, so it gets the error without the note. "^^" is an escaped
    // caret and reports nothing.
    const struct {
        std::string page, stored;
        bool noted;
    } cases[] = {
        {"s.replace(/^\\s+|\\s+$/g)", "s.replace(/+|\\s+$/g)", true},
        {"[^.]", "[.]", true},
        {"5 ^ 3", "5  3", true},
        {"a ^zq;", "a ;", true},  // an unknown name that no "^" closes
        {"x^nosuch^y", "xy", false},
        {"5^^3", "5^^3", false},
    };
    for (const auto& c : cases) {
        Compiled out;
        compile(c.page, out);
        EXPECT_EQ(out.bytes, c.stored) << c.page;
        EXPECT_EQ(out.view.notes, c.noted ? std::vector<std::string>{note} : std::vector<std::string>{})
            << c.page;
    }
}

TEST(PageCompiler, ErrorsCarryThePageAndLine) {
    Compiled out;
    compile("one\r\ntwo\r\n^nosuch^ ^flags'32^\r\n", out);
    ASSERT_EQ(out.view.locations.size(), 2u);
    EXPECT_EQ(out.view.locations[0], "site/page.htm:3");
    EXPECT_EQ(out.view.locations[1], "site/page.htm:3");
    EXPECT_EQ(out.view.columns, (std::vector<int>{1, 10}));
}

// Cancel to the unknown name ends the page at once. "ab" is kept, while neither "cd" nor the later
// ^temp^ is emitted.
TEST(PageCompiler, CancelEndsThePageKeepingWhatWasEmitted) {
    Compiled out;
    out.view.answer = Answer::Cancel;
    compile("ab^nosuch^cd^temp^", out);
    EXPECT_EQ(out.outcome, PageOutcome::Cancelled);
    EXPECT_EQ(out.bytes, "ab");
}

// Cancel to a bad number, a digit position over 255 or a bit number over 31 is ignored, so the
// text after each reference is still stored.
TEST(PageCompiler, CancelToAnyOtherReportGoesOn) {
    for (const char* text : {"ab^temp+zz^cd", "ab^temp:300^cd", "ab^temp'40^cd"}) {
        SCOPED_TRACE(text);
        Compiled out;
        out.view.answer = Answer::Cancel;
        compile(text, out);
        EXPECT_EQ(out.outcome, PageOutcome::Finished);
        EXPECT_EQ(out.bytes.substr(out.bytes.size() - 2), "cd");
    }
}

// Walks the edges of each form. 255 and 256 split the one- and two-byte forms, and 32767 and 32768
// split the two- and four-byte forms. 65535 has bit 15 set, so it takes four bytes even though it
// fits sixteen unsigned bits. Negative values such as -1 and INT32_MIN have high bits set and take
// four bytes.
TEST(PageCompiler, EmitConstantPicksTheSmallestCode) {
    const struct {
        uint8_t token;
        int32_t value;
        std::string stored;
    } cases[] = {
        {0xAA, 0, bytes({0x8C, 0x00, 0xAA, 0x98})},
        {0xAA, 255, bytes({0x8C, 0xFF, 0xAA, 0x98})},
        {0xAA, 256, bytes({0x8F, 0x00, 0x01, 0xAA, 0x98})},
        {0xAA, 32767, bytes({0x8F, 0xFF, 0x7F, 0xAA, 0x98})},
        {0xAA, 32768, bytes({0x92, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x98})},
        {0xB3, 65535, bytes({0x92, 0xFF, 0xFF, 0x00, 0x00, 0xB3})},
        {0xB6, 65536, bytes({0x92, 0x00, 0x00, 0x01, 0x00, 0xB6})},
        {0xB9, INT32_MIN, bytes({0x92, 0x00, 0x00, 0x00, 0x80, 0xB9})},
        {0xAD, -1, bytes({0x92, 0xFF, 0xFF, 0xFF, 0xFF, 0xAD, 0x98})},
    };
    for (const auto& c : cases) {
        ImageEmitter out;
        out.selectData();
        emitConstant(out, c.token, c.value);
        EXPECT_EQ(std::string(out.data().begin(), out.data().begin() + static_cast<long>(out.dataPosition())),
                  c.stored)
            << c.value;
    }
}

}  // namespace
}  // namespace brindlecor::builder
