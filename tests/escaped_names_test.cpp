// Names that come from a symbol file or a site's file names reach a terminal escaped in `inspect`, `size`
// and `serve`: an escape sequence in one sets no title, clears no screen and forges no line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/format/name_hash.h"
#include "symbol_file/json/symbol_file_reader.h"
#include "symbol_file/json/symbol_file_text.h"
#include "tests/support/program.h"
#include "tests/support/project.h"

namespace brindlecor::testing {
namespace {

// Sets the terminal's title, rings its bell, clears it, and (as an 8-bit control, a byte that
// Windows-1252 leaves unassigned) starts a command string.
const std::string kHostile = "\x1B]0;owned\x07\x1B[2J\x9D";
const std::string kShown = "\\x1B]0;owned\\x07\\x1B[2J";
const std::string kShownAsAPath = "\\x1B]0;owned\\x07\\x1B[2j\\x9D.htm";  // a site path is in lower case

bool holdsControls(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) {
                           const auto b = static_cast<unsigned char>(c);
                           return (b < 0x20 && c != '\n') || b == 0x7F;
                       }) ||
           text.find("\xC2\x9D") != std::string::npos;
}

TEST(EscapedNames, ReachTheTerminalEscaped) {
    Project p("temp db 25\r\n");
    p.dir.write("site/index.htm", "^temp^");
    p.dir.write("site/" + kHostile + ".htm", "hi");
    const RunResult made = runProgram(
        programPath("tamarquill"), {"make", "-q", p.dir.file("defs.kvd"), "--symbols", p.dir.file("s.json")});
    ASSERT_EQ(made.status, 0) << made.err;
    // An entry of the image's object named as the file would not name it: it is said with its name.
    symbols::SymbolFileRead read = symbols::readSymbolFile(p.dir.file("s.json"));
    ASSERT_TRUE(read.ok()) << read.error;
    SymbolObject stranger = read.table.objects.at(0);
    stranger.name = kHostile;
    stranger.hash = static_cast<uint32_t>(calcHASH(kHostile));
    read.table.objects.push_back(stranger);
    p.dir.write("hostile.json", symbols::symbolFileText(read.table));

    for (const char* command : {"inspect", "size"}) {
        const RunResult r = runProgram(programPath("tamarquill"), {command, p.dir.file("out.kvb"),
                                                                   "--symbols", p.dir.file("hostile.json")});
        EXPECT_FALSE(holdsControls(r.out)) << command << "\n" << r.out;
        EXPECT_FALSE(holdsControls(r.err)) << command << "\n" << r.err;
        EXPECT_NE(r.out.find(kShownAsAPath), std::string::npos) << command << ": the file's name\n" << r.out;
        EXPECT_NE(r.err.find("object " + kShown + "\\x9D ("), std::string::npos) << command << "\n" << r.err;
    }

    ServePorts ports;
    std::vector<std::string> args = ports.serveArgs(p.dir.file("out.kvb"));
    args.insert(args.end(), {"--symbols", p.dir.file("hostile.json")});
    BackgroundProgram serve(programPath("brindlecorpc"), args, {"XDG_CONFIG_HOME=" + p.dir.path()});
    ASSERT_TRUE(serve.waitForOutput("http://")) << serve.err();
    ASSERT_TRUE(waitUntil([&] { return serve.err().find("left unnamed") != std::string::npos; }))
        << serve.err();
    EXPECT_FALSE(holdsControls(serve.err())) << serve.err();
    EXPECT_NE(serve.err().find("object " + kShown + "\\x9D ("), std::string::npos) << serve.err();
    EXPECT_EQ(serve.stop(), 0);
}

}  // namespace
}  // namespace brindlecor::testing
