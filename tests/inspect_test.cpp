// `tamarquill inspect` end to end: images made by the builder read back field by field against their bytes,
// pages written back as the references they were compiled from, and damaged or foreign files reported
// without a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/program.h"
#include "tests/support/project.h"

namespace brindlecor::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Builds the command line as "inspect" followed by the given arguments and runs the tamarquill
// program, so each test passes only what follows the subcommand.
RunResult inspect(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"inspect"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(programPath("tamarquill"), all);
}

// Reads an unsigned little-endian number of 1 to 4 bytes starting at offset. The loop begins at
// the highest byte and shifts each one up, so bytes 0x34 0x12 give 0x1234. image.at throws if the
// field runs past the end, which fails the test instead of reading beyond the string.
uint32_t le(const std::string& image, size_t offset, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(image.at(offset + i));
    return v;
}

TEST(Inspect, JsonMatchesTheImageBytesAndTheDefinitions) {
    TempDir dir;
    fs::copy(BRINDLECOR_SOURCE_DIR "/examples/demo", dir.path(),
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    ASSERT_EQ(runProgram(programPath("tamarquill"), {"make", dir.file("demo.kvd")}).status, 0);
    // Removing the header that make wrote lets the check below prove that inspect with
    // --definitions does not write it again.
    fs::remove(dir.file("demo_objects.h"));
    const std::string image = dir.read("demo.kvb");

    const RunResult r = inspect({dir.file("demo.kvb"), "--json", "--definitions", dir.file("demo.kvd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir.file("demo_objects.h"))) << "--definitions writes nothing";
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["length"], image.size());
    // The test expects bytes_left to be 49152 minus the image length, so a 20000-byte image leaves
    // 29152. The cast keeps the subtraction signed, so an oversize image would compare as negative
    // rather than wrap.
    EXPECT_EQ(doc["bytes_left"], 49152 - static_cast<long long>(image.size()));
    EXPECT_EQ(doc["configuration"]["device_name"], "Brindlecor Demo");
    EXPECT_EQ(doc["configuration"]["ip_address"], "192.168.0.200");
    EXPECT_EQ(doc["configuration"]["dhcp"], true);
    EXPECT_EQ(doc["configuration"]["access_password_set"], true);
    EXPECT_EQ(doc["configuration"]["download_password_set"], false);
    EXPECT_EQ(doc["problems"].size(), 0u);

    // Every entry as the file holds it, in order: objects, then files, then the terminator.
    size_t at = 0x500;
    // The directory starts at file offset 0x500, and each reported entry is that offset plus
    // 0x4000, the address the image is read as loaded at. Each 8-byte entry holds a 4-byte hash, a
    // 2-byte address, a 1-byte size and a 1-byte flags field.
    for (const Json& o : doc["objects"]) {
        EXPECT_EQ(o["entry"], 0x4000 + at);
        EXPECT_EQ(o["hash"], le(image, at, 4));
        EXPECT_EQ(o["address"], le(image, at + 4, 2));
        EXPECT_EQ(o["size"], le(image, at + 6, 1));
        EXPECT_EQ(o["flags"], le(image, at + 7, 1));
        at += 8;
    }
    // previous holds the last file's data address, so the check below requires the file data
    // addresses never to decrease in table order.
    uint32_t previous = 0;
    for (const Json& f : doc["files"]) {
        EXPECT_EQ(f["entry"], 0x4000 + at);
        EXPECT_EQ(f["hash"], le(image, at, 4));
        EXPECT_EQ(f["address"], le(image, at + 4, 2));
        EXPECT_EQ(f["flags"], le(image, at + 7, 1));
        // A file's length is not stored in its entry. It is the address field of the following
        // entry (the terminator's end address for the last file) minus this one's, so addresses
        // 0x4600 and 0x4700 give 256.
        const uint32_t next = le(image, at + 8 + 4, 2);
        EXPECT_EQ(f["length"], next - le(image, at + 4, 2));
        EXPECT_GE(f["address"].get<uint32_t>(), previous);
        previous = f["address"];
        at += 8;
    }
    // The terminator follows the last file entry directly, and its end address is the image's end
    // as loaded at 0x4000.
    EXPECT_EQ(doc["terminator"]["entry"], 0x4000 + at);
    EXPECT_EQ(doc["terminator"]["end_address"], 0x4000 + image.size());
    // File data is taken as everything after the terminator's 8 bytes.
    EXPECT_EQ(doc["file_data"]["size"], image.size() - (at + 8));

    // Names, types and flags appear only because --definitions was given, and these indexes follow
    // the demo's declaration order.
    EXPECT_EQ(doc["objects"][2]["name"], "temp");
    EXPECT_EQ(doc["objects"][2]["type"], "Byte");
    EXPECT_EQ(doc["objects"][11]["name"], "version");
    EXPECT_EQ(doc["objects"][11]["output_only"], true);
    std::vector<std::string> paths;
    for (const Json& f : doc["files"]) paths.push_back(f["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"admin/index.htm", "index.htm", "logo.png", "set.kvi"}));
    EXPECT_EQ(doc["files"][0]["protected"], true);
    EXPECT_EQ(doc["files"][3]["form"], true);

    // Without the definitions the names are not there, and the text form says the same.
    const RunResult bare = inspect({dir.file("demo.kvb"), "--json"});
    EXPECT_FALSE(Json::parse(bare.out)["objects"][0].contains("name"));
    const RunResult text = inspect({dir.file("demo.kvb"), "--definitions", dir.file("demo.kvd")});
    EXPECT_EQ(text.status, 0);
    // The whole row is matched, including the two leading spaces, the column spacing and the
    // newline, so any change to the text layout breaks this check.
    EXPECT_NE(text.out.find("  0x4568  0x08BF1AB6  0x46FB   371     1583    page               index.htm\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  access password    set\n"), std::string::npos);
}

// A page reads back as the references it was written with (constants in decimal), with or without names.
TEST(Inspect, PageShowsItsReferences) {
    // org 10h places count (dw, 2 bytes) at 0x10, temp at 0x12, msg's five bytes at 0x13 to 0x17
    // and flags (dd) at 0x18. That is why the unnamed form below shows #0x0010, #0x0012 and
    // #0x0018.
    Project p("org 10h\r\ncount dw 5\r\ntemp db 25\r\nmsg db \"hello\"\r\nflags dd 0\r\nbit0 dbit 1\r\n");
    // CRLF line ends let the unnamed check cut the first line at "\r\n". "5^^3" is expected to
    // read back unchanged and is not a reference.
    const std::string page =
        "<p>^temp^ ^temp+3^ ^count-1^ ^count*300^ ^flags'3^ ^flags#4^ ^temp$2^ ^count:p^ ^count:2^\r\n"
        "^msg^ ^bit0^ 5^^3 ^temp:exitif0^ rest</p>\r\n";
    p.dir.write("site/index.htm", page);
    // A gif holding caret text must come back byte for byte, not rewritten as references.
    p.dir.write("site/logo.gif", "GIF^x^");
    ASSERT_EQ(p.make().status, 0);
    // "/Index.htm", with a leading slash and a different case, is expected to find index.htm.
    const RunResult named =
        inspect({p.dir.file("out.kvb"), "--page", "/Index.htm", "--definitions", p.dir.file("defs.kvd")});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, page);
    const RunResult unnamed = inspect({p.dir.file("out.kvb"), "--page", "index.htm"});
    // Without names, each reference reads back as its hex address, with [dw] or [dd] for objects
    // wider than a byte, while offsets and modifiers keep their decimal form.
    EXPECT_EQ(unnamed.out.substr(0, unnamed.out.find("\r\n")),
              "<p>^#0x0012^ ^#0x0012+3^ ^#0x0010[dw]-1^ ^#0x0010[dw]*300^ ^#0x0018[dd]'3^ ^#0x0018[dd]#4^ "
              "^#0x0012$2^ ^#0x0010[dw]:p^ ^#0x0010[dw]:2^");
    EXPECT_EQ(inspect({p.dir.file("out.kvb"), "--page", "logo.gif"}).out, "GIF^x^");
    // An empty --page value selects index.htm. The reference count is nine on the first line plus
    // ^msg^, ^bit0^ and ^temp:exitif0^ on the second, which gives 12, so "5^^3" is not counted.
    const Json doc = Json::parse(inspect({p.dir.file("out.kvb"), "--page", "", "--json"}).out);
    EXPECT_EQ(doc["page"], "index.htm");
    EXPECT_EQ(doc["references"], 12);

    // Both failures exit with 1 but give different messages: one for a name that matches an
    // object, one for a name that matches nothing.
    const RunResult object = inspect({p.dir.file("out.kvb"), "--page", "temp"});
    EXPECT_EQ(object.status, 1);
    EXPECT_NE(object.err.find("temp names an object, not a file"), std::string::npos);
    const RunResult missing = inspect({p.dir.file("out.kvb"), "--page", "none.htm"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("holds no file none.htm"), std::string::npos);
}

// A symbol file names what the definitions name; an entry that no longer agrees with the image is reported
// and left unnamed, and a file that is no symbol file names nothing; the image is shown all the same.
TEST(Inspect, SymbolFileNamesAsTheDefinitionsDo) {
    TempDir dir;
    fs::copy(BRINDLECOR_SOURCE_DIR "/examples/demo", dir.path(),
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    // image and symbols hold paths here, not file contents.
    const std::string image = dir.file("demo.kvb"), symbols = dir.file("demo.symbols.json");
    ASSERT_EQ(
        runProgram(programPath("tamarquill"), {"make", "-q", dir.file("demo.kvd"), "--symbols", symbols})
            .status,
        0);
    // Collects each object's name and then each file's path into one list, so an index counts
    // objects first and files after. A name that inspect withholds compares as null.
    auto names = [](const Json& doc) {
        std::vector<Json> found;
        for (const Json& o : doc["objects"]) found.push_back(o["name"]);
        for (const Json& f : doc["files"]) found.push_back(f["path"]);
        return found;
    };
    const Json byDefinitions =
        Json::parse(inspect({image, "--json", "--definitions", dir.file("demo.kvd")}).out);
    const RunResult named = inspect({image, "--json", "--symbols", symbols});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(names(Json::parse(named.out)), names(byDefinitions));
    EXPECT_EQ(inspect({image, "--page", "index.htm", "--symbols", symbols}).out,
              inspect({image, "--page", "index.htm", "--definitions", dir.file("demo.kvd")}).out);

    // Changing setpoint's recorded address from 33 (0x21) to 34 makes the symbol file disagree
    // with the image for that one object, index 3, which must then come back unnamed.
    std::string stale = dir.read("demo.symbols.json");
    const std::string setpoint = "\"address\": 33, \"address_hex\": \"0x0021\"";
    ASSERT_NE(stale.find(setpoint), std::string::npos);
    stale.replace(stale.find(setpoint), setpoint.size(), "\"address\": 34, \"address_hex\": \"0x0022\"");
    dir.write("stale.json", stale);
    // bad.json has the right format and version but a number as the device name, so the whole file
    // is rejected and all 16 objects and files lose their names.
    dir.write("bad.json", "{\"format\": \"brindlecor-symbols\", \"version\": 1, \"device\": {\"name\": 3}}");
    const struct {
        const char* file;
        std::string err;
        std::vector<size_t> unnamed;  // indexes into the objects and then the files
    } cases[] = {
        {"stale.json",
         "tamarquill inspect: " + dir.file("stale.json") +
             ": object setpoint (0x07750C98): address 0x0022, the image has 0x0021\n",
         {3}},
        {"bad.json",
         "tamarquill inspect: " + dir.file("bad.json") + ": device.name: 3 is not a text\n",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    // Both cases exit with 1 yet still print the image JSON. The expected names are the
    // definitions' names with the listed indexes set to null.
    for (const auto& c : cases) {
        const RunResult r = inspect({image, "--json", "--symbols", dir.file(c.file)});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, c.err);
        std::vector<Json> expected = names(byDefinitions);
        for (size_t i : c.unnamed) expected.at(i) = nullptr;
        EXPECT_EQ(names(Json::parse(r.out)), expected) << c.file;
    }
    // Giving both naming sources is a usage error with status 2, unlike the content errors above,
    // which exit with 1.
    const RunResult both = inspect({image, "--symbols", symbols, "--definitions", dir.file("demo.kvd")});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--definitions and --symbols both name the objects; give one of them"),
              std::string::npos);
}

// Damaged, foreign and missing files: a message that says what and where, exit status 1, never a crash.
TEST(Inspect, DamagedAndForeignFiles) {
    // One object and one page give the smallest table: the object entry at 0x500, the page entry
    // at 0x508 and the terminator at 0x510. These match the addresses in the messages below.
    Project p("a db 1\r\n");
    p.dir.write("site/index.htm", "^a^ page");
    ASSERT_EQ(p.make().status, 0);
    const std::string good = p.dir.read("out.kvb");
    std::string pastTheEnd = good;
    // Bytes 4 and 5 of the page entry are its little-endian data address, so 00 90 points the data
    // at 0x9000, past the image's end.
    pastTheEnd[0x508 + 4] = '\x00';
    pastTheEnd[0x508 + 5] = '\x90';  // the page's data at 0x9000
    // Each message gives an address as loaded at 0x4000. In the too-long case, 49153 bytes exceed
    // the 49152 that fit, and 0x4000 + 49152 is the 0x10000 in its message.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty", "", "0x4000: the image ends inside the configuration block"},
        {"cut in the RAM image", good.substr(0, 0x300), "0x4300: the image ends at 0x4300"},
        {"cut in the table", good.substr(0, 0x50C), "0x4508: no directory terminator"},
        {"cut in the data", good.substr(0, good.size() - 2), "0x4510: the terminator gives the end address"},
        {"pointer past the end", pastTheEnd, "0x4508: the first file's data starts at 0x9000"},
        {"text file", std::string(300, 'x') + "\n", "0x40A9: the unused bytes 0x40A9-0x41FF"},
        {"too long", std::string(49153, '\xFF'), "0x10000: the file is 49153 bytes long"},
    };
    for (const auto& c : cases) {
        p.dir.write("bad.kvb", c.bytes);
        // Every damaged image is inspected in both text and JSON form, and both must exit with 1
        // and name the file and the address.
        for (bool json : {false, true}) {
            std::vector<std::string> args = {p.dir.file("bad.kvb")};
            if (json) args.push_back("--json");
            const RunResult r = inspect(args);
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_NE(r.err.find("tamarquill inspect: " + p.dir.file("bad.kvb") + ": " + c.message),
                      std::string::npos)
                << c.what << "\n"
                << r.err;
            if (json) {
                // With exceptions turned off, parse returns a discarded value for invalid JSON
                // instead of throwing, so bad output fails this check rather than ending the test
                // early.
                const Json doc = Json::parse(r.out, nullptr, false);
                EXPECT_FALSE(doc.is_discarded()) << c.what;
                EXPECT_GE(doc["problems"].size(), 1u) << c.what;
            }
        }
    }
    // Without a writer, opening a named pipe to read it would wait for good.
    ASSERT_EQ(mkfifo(p.dir.file("pipe.kvb").c_str(), 0600), 0);
    // Unreadable inputs (a missing path, a folder, a FIFO) exit with 1, while command-line
    // mistakes exit with 2. The FIFO case passes only if the program does not block opening the
    // pipe.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } refusals[] = {
        {{p.dir.file("none.kvb")},
         1,
         "Cannot open image file " + p.dir.file("none.kvb") + ": No such file or directory"},
        {{p.dir.path()}, 1, "Image file " + p.dir.path() + " is a folder"},
        {{p.dir.file("pipe.kvb")},
         1,
         "Image file " + p.dir.file("pipe.kvb") + " is a named pipe (FIFO), not a regular file"},
        {{}, 2, "no image file given"},
        {{"a.kvb", "--page"}, 2, "--page needs a value"},
        {{"a.kvb", "--bogus"}, 2, "unknown option '--bogus'"},
    };
    for (const auto& c : refusals) {
        const RunResult r = inspect(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // 2 << 20 is 2097152 bytes, above the 1048576-byte limit, so the expected message is the size
    // limit, not the 49152-byte image length message.
    p.dir.write("huge.kvb", std::string(2 << 20, '\0'));
    EXPECT_NE(inspect({p.dir.file("huge.kvb")}).err.find("is larger than 1048576 bytes"), std::string::npos);
}

}  // namespace
}  // namespace brindlecor::testing
