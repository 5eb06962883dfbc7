// Both programs' command lines as users meet them: --version and --help of each command, one form of usage
// error across every command, and "--" ending the options everywhere.
#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace brindlecor::testing {
namespace {

// Each case runs the built program once, and it must exit 0 with nothing on stderr.
TEST(CommandLine, HelpAndVersion) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* out;  // exactly, or the first line of a --help
    } cases[] = {
        {"tamarquill", {"--version"}, "Tamarquill(tm) Version 1.1 Build #9\n"},
        {"brindlecorpc", {"--version"}, "BrindlecorPC(tm) Version 1.1 Build #3\n"},
        {"tamarquill", {"--help"}, "Usage: tamarquill [OPTIONS] [FILE]\n"},
        {"tamarquill", {"help"}, "Usage: tamarquill [OPTIONS] [FILE]\n"},
        {"brindlecorpc", {"-h"}, "Usage: brindlecorpc [OPTIONS] [IMAGE.kvb]\n"},
        {"tamarquill", {"make", "--help"}, "Usage: tamarquill make DEFS.kvd [OPTIONS]\n"},
        {"tamarquill", {"inspect", "--bogus", "-h"}, "Usage: tamarquill inspect IMAGE.kvb [OPTIONS]\n"},
        {"tamarquill", {"download", "x.kvb", "-h"}, "Usage: tamarquill download IMAGE.kvb [OPTIONS]\n"},
        {"tamarquill", {"password", "--help"}, "Usage: tamarquill password\n"},
        {"brindlecorpc", {"serve", "--help"}, "Usage: brindlecorpc serve IMAGE.kvb [OPTIONS]\n"},
    };
    for (const auto& c : cases) {
        const auto r = runProgram(programPath(c.program), c.args);
        const std::string where = std::string(c.program) + " " + ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 0) << where;
        EXPECT_EQ(r.err, "") << where;
        // --version output is compared whole. A help text is checked only by its first line and
        // two headings it must hold, so the rest of its wording can change.
        if (c.args[0] == "--version") {
            EXPECT_EQ(r.out, c.out) << where;
            continue;
        }
        // If stdout has no newline, find returns npos and npos + 1 wraps to 0. substr(0, 0) is
        // then empty, so the comparison fails instead of throwing.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out) << where;
        EXPECT_NE(r.out.find("\nOptions:\n"), std::string::npos) << where;
        EXPECT_NE(r.out.find("\nExit status: 0 "), std::string::npos) << where;
    }
}

// Every usage error must exit 2 with nothing on stdout. Its stderr has three parts: "TITLE:
// message", then a usage line naming the same title, and last a hint to run --help.
TEST(CommandLine, UsageErrorsHaveOneForm) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* title;  // "PROGRAM COMMAND" as the message names it
        const char* text;
    } cases[] = {
        {"tamarquill", {"make", "--bogus"}, "tamarquill make", "unknown option '--bogus'"},
        {"tamarquill", {"make", "a.kvd", "--watch=1"}, "tamarquill make", "--watch takes no value"},
        {"tamarquill", {"inspect", "a.kvb", "--page"}, "tamarquill inspect", "--page needs a value"},
        {"tamarquill",
         {"download", "a.kvb", "--port=http"},
         "tamarquill download",
         "--port needs a port number 1-65535, not 'http'"},
        {"tamarquill",
         {"download", "a.kvb", "--", "b.kvb"},
         "tamarquill download",
         "only one image file may be given"},
        {"tamarquill", {"password", "extra"}, "tamarquill password", "takes no arguments"},
        {"tamarquill", {"bake"}, "tamarquill", "bake: no such file or command"},
        {"tamarquill",
         {"--local-port", "0"},
         "tamarquill",
         "--local-port needs a port number 1-65535, not '0'"},
        {"brindlecorpc",
         {"serve", "a.kvb", "--colour", "red"},
         "brindlecorpc serve",
         "unknown option '--colour'"},
        {"brindlecorpc",
         {"serve", "a.kvb", "--http-port"},
         "brindlecorpc serve",
         "--http-port needs a value"},
        {"brindlecorpc", {"serve", "--"}, "brindlecorpc serve", "no image file given"},
        {"brindlecorpc", {"sreve"}, "brindlecorpc", "sreve: no such file or command"},
        {"brindlecorpc",
         {"none.kvb", "--http-port", "8080"},
         "brindlecorpc",
         "none.kvb: no such file or command"},
        {"brindlecorpc",
         {"--http-port=x"},
         "brindlecorpc",
         "--http-port needs a port number 0-65535, not 'x'"},
    };
    for (const auto& c : cases) {
        const auto r = runProgram(programPath(c.program), c.args);
        const std::string title = c.title;
        const std::string where = title + " " + ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 2) << where;
        EXPECT_EQ(r.out, "") << where;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), title + ": " + c.text + "\n") << where;
        // Compares from the first newline for 8 + title.size() characters, the length of "\nUsage:
        // " plus the title. For "tamarquill make" that is 8 + 15 = 23 characters.
        EXPECT_EQ(r.err.compare(r.err.find('\n'), 8 + title.size(), "\nUsage: " + title), 0) << where << "\n"
                                                                                             << r.err;
        const std::string tryLine = "\nTry '" + title + " --help'.\n";
        // std::min keeps the start of the suffix at zero when stderr is shorter than the hint
        // line. A short stderr then fails the comparison instead of making substr underflow.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), tryLine.size())), tryLine) << where;
    }
}

// An operand that looks like an option is one after "--": each command gets as far as its own refusal of
// the missing file, with the option before it taken as "--opt=value" or "--opt value".
TEST(CommandLine, DoubleDashEndsTheOptionsOfEveryCommand) {
    // Each run gets XDG_CONFIG_HOME under a temporary directory instead of the user's own.
    TempDir dir;
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.file("cfg")};
    // A port that is free at this moment, so that download and serve receive a valid port number
    // and fail only on the missing image.
    const std::string port = std::to_string(freePort());
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"tamarquill", {"make", "--quiet", "--", "-x.kvd"}, "File not Found -x.kvd"},
        {"tamarquill", {"inspect", "--definitions=d.kvd", "--", "-x.kvb"}, "Cannot open image file -x.kvb"},
        {"tamarquill",
         {"download", "--local-port", "0", "--port=" + port, "--", "-x.kvb"},
         "Cannot open image file -x.kvb"},
        {"brindlecorpc", {"serve", "--http-port", port, "--", "-x.kvb"}, "Cannot open image file -x.kvb"},
    };
    for (const auto& c : cases) {
        const auto r = runProgram(programPath(c.program), c.args, "", env);
        // Status 1, not the usage error's 2: the arguments were accepted, and the operand after
        // "--" was then refused as a file.
        EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << "\n" << r.err;
    }
}

}  // namespace
}  // namespace brindlecor::testing
