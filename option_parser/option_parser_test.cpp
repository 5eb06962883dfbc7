/*
 * Tests OptionParser through a fixture command with a required operand, a flag and three value
 * options, each taken differently: as given, refused when empty, and checked as a port number.
 * Table-driven cases cover the accepted forms of options and operands, the wording of each usage
 * error, --help winning over errors, checks and --version, the exact --help and usage-error texts
 * with their column layout, a file operand that must exist, and the bounds of wholeNumber.
 */
#include "option_parser/option_parser.h"

#include <gtest/gtest.h>

namespace brindlecor::cli {
namespace {

using Kind = Outcome::Kind;

// A command with one of each kind of option, as the programs declare theirs.
struct Fixture {
    std::string file, output, password, port = "-";
    bool quiet = false;
    // The TakeValue callbacks hold references to this object's fields, so a Fixture is used where
    // it is built and never copied; each case makes a fresh one so no value carries over.
    OptionParser parser{"prog", "cmd"};

    Fixture() {
        parser.operand("FILE", "input file", true, into(file))
            .flag("-q,--quiet", "say nothing", quiet)
            .option("-o,--output", "OUT", "write OUT", intoNonEmpty(output, "a file name"))
            .option("--password", "TEXT", "the password", into(password))
            .option("--port", "N", "the port", [this](const std::string& name, const std::string& value) {
                if (!wholeNumber(value, 1, 65535))
                    return std::optional(needs(name, "a port number 1-65535", value));
                port = value;
                return std::optional<std::string>();
            });
    }
};

TEST(OptionParser, FormsOfOptionsAndOperands) {
    // Fields a case leaves out expect the empty string or false.
    const struct {
        std::vector<std::string> args;
        std::string file, output = {}, password = {};
        bool quiet = false;
    } cases[] = {
        {{"a"}, "a"},
        {{"--output", "x", "a"}, "a", "x"},
        {{"a", "--output=x"}, "a", "x"},
        {{"-o", "x", "a"}, "a", "x"},
        {{"-ox", "a"}, "a", "x"},
        {{"-qo", "x", "a"}, "a", "x", {}, true},
        {{"-o", "-x", "a"}, "a", "-x"},
        {{"--", "-a"}, "-a"},
        {{"--", "--help"}, "--help"},
        {{"a", "--"}, "a"},
        {{"a", "--output", "--", "--quiet"}, "a", "--", {}, true},
        // A value is the next argument whatever it looks like, and "=" may give it empty.
        {{"--password", "-x", "a"}, "a", {}, "-x"},
        {{"--password", "--help", "a"}, "a", {}, "--help"},
        {{"--password=", "a"}, "a", {}, ""},
        {{"--password=a=b", "a"}, "a", {}, "a=b"},
        {{"a", "--quiet", "-q"}, "a", {}, {}, true},
        {{"-o", "x", "-o", "y", "a"}, "a", "y"},
    };
    // Example: {"a", "--output", "--", "--quiet"} gives output "--" and quiet true, because
    // --output takes the next argument before the scan can read it as the end of options; {"--",
    // "--help"} makes "--help" the file.
    for (const auto& c : cases) {
        Fixture f;
        const Outcome outcome = f.parser.interpret(c.args);
        const std::string where = ::testing::PrintToString(c.args);
        // ASSERT ends the test at the first case that does not run, since its targets would then
        // mean nothing.
        ASSERT_EQ(outcome.kind, Kind::Run) << where << ": " << outcome.refusal;
        EXPECT_EQ(f.file, c.file) << where;
        EXPECT_EQ(f.output, c.output) << where;
        EXPECT_EQ(f.password, c.password) << where;
        EXPECT_EQ(f.quiet, c.quiet) << where;
    }
}

TEST(OptionParser, UsageErrorsAndHelp) {
    const struct {
        std::vector<std::string> args;
        Kind kind;
        std::string refusal = {};
    } cases[] = {
        {{"a", "--bogus"}, Kind::UsageError, "unknown option '--bogus'"},
        {{"--bogus=1", "a"}, Kind::UsageError, "unknown option '--bogus'"},
        {{"-x", "a"}, Kind::UsageError, "unknown option '-x'"},
        {{"-qx", "a"}, Kind::UsageError, "unknown option '-x'"},
        {{"--bogus"}, Kind::UsageError, "unknown option '--bogus'"},
        {{"--version", "a"}, Kind::UsageError, "unknown option '--version'"},
        {{"a", "--output"}, Kind::UsageError, "--output needs a value"},
        {{"a", "-qo"}, Kind::UsageError, "--output needs a value"},
        {{"a", "--output="}, Kind::UsageError, "--output needs a file name"},
        {{"a", "--quiet=yes"}, Kind::UsageError, "--quiet takes no value"},
        {{"a", "--port", "http"}, Kind::UsageError, "--port needs a port number 1-65535, not 'http'"},
        {{"--port=0", "--port=1", "a"}, Kind::UsageError, "--port needs a port number 1-65535, not '0'"},
        {{"a", "b"}, Kind::UsageError, "only one input file may be given"},
        {{"a", "--", "-b"}, Kind::UsageError, "only one input file may be given"},
        {{}, Kind::UsageError, "no input file given"},
        {{"--", "--"}, Kind::Run},
        // --help wins wherever it stands before "--", even over an error.
        {{"--help"}, Kind::Help},
        {{"a", "-h"}, Kind::Help},
        {{"--bogus", "b", "c", "-qh"}, Kind::Help},
        {{"--help=1"}, Kind::UsageError, "--help takes no value"},
    };
    // Example: {"a", "-qo"} is refused naming "--output", as name() prefers the long name;
    // {"--version", "a"} is unknown because the fixture sets no version; {"--", "--"} runs with
    // "--" as the operand.
    for (const auto& c : cases) {
        Fixture f;
        const Outcome outcome = f.parser.interpret(c.args);
        // {"--bogus", "b", "c", "-qh"} is help despite an unknown option and extra operands, since
        // the scan's stop is tested before CLI11 runs.
        EXPECT_EQ(outcome.kind, c.kind) << ::testing::PrintToString(c.args) << ": " << outcome.refusal;
        EXPECT_EQ(outcome.refusal, c.refusal) << ::testing::PrintToString(c.args);
    }
}

TEST(OptionParser, CommandWithoutOperandOrOptions) {
    // With no operand and no declared option, any operand is refused as "takes no arguments",
    // after "--" too, and the help has no [OPTIONS] because -h, --help alone does not add it.
    OptionParser parser("prog", "bare");
    EXPECT_EQ(parser.interpret({}).kind, Kind::Run);
    EXPECT_EQ(parser.interpret({"x"}).refusal, "takes no arguments");
    EXPECT_EQ(parser.interpret({"--", "-x"}).refusal, "takes no arguments");
    EXPECT_EQ(parser.interpret({"-x"}).refusal, "unknown option '-x'");
    EXPECT_EQ(parser.helpText(), "Usage: prog bare\n\nOptions:\n  -h, --help  show this text\n");
}

TEST(OptionParser, ChecksRunLastAndVersionOnlyWhereGiven) {
    bool a = false, b = false;
    OptionParser parser("prog");
    parser.version("prog 1.0")
        .flag("--a", "a", a)
        .flag("--b", "b", b)
        .check([&]() -> std::optional<std::string> {
            if (a && b) return "--a and --b exclude each other";
            return std::nullopt;
        });
    EXPECT_EQ(parser.interpret({"--a", "--b"}).refusal, "--a and --b exclude each other");
    // --version stops the parse before the values are taken, so the check does not run.
    EXPECT_EQ(parser.interpret({"--b", "--version"}).kind, Kind::Version);
    EXPECT_EQ(parser.interpret({"--version=2"}).refusal, "--version takes no value");
}

TEST(OptionParser, HelpAndUsageErrorTexts) {
    Fixture f;
    f.parser
        .describe(
            "Does the thing to FILE, which is a file of the kind that this command reads,\nand writes what "
            "it "
            "made where --output says.\n\nA second paragraph.")
        .option(
            "--a-rather-long-option-name", "VALUE",
            "a description long enough to need a second line of its own on a terminal eighty columns wide",
            into(f.password))
        .closing("Exit status: 0 on success, 2 on a usage error.");
    // Worked layout: the widest name up to 30 characters is "-o, --output OUT" (16), so help
    // starts at column 20; the 33-character option name stays out of that count, stands on its own
    // line, and its help wraps at 80 columns under column 20. The description's single newline
    // becomes a space before rewrapping.
    EXPECT_EQ(f.parser.helpText(),
              "Usage: prog cmd FILE [OPTIONS]\n"
              "Does the thing to FILE, which is a file of the kind that this command reads, and\n"
              "writes what it made where --output says.\n"
              "\n"
              "A second paragraph.\n"
              "\n"
              "Options:\n"
              "  -q, --quiet       say nothing\n"
              "  -o, --output OUT  write OUT\n"
              "  --password TEXT   the password\n"
              "  --port N          the port\n"
              "  --a-rather-long-option-name VALUE\n"
              "                    a description long enough to need a second line of its own\n"
              "                    on a terminal eighty columns wide\n"
              "  -h, --help        show this text\n"
              "\n"
              "Exit status: 0 on success, 2 on a usage error.\n");
    EXPECT_EQ(f.parser.usageErrorText("unknown option '--x'"),
              "prog cmd: unknown option '--x'\n"
              "Usage: prog cmd FILE [OPTIONS]\n"
              "Try 'prog cmd --help'.\n");

    OptionParser program("prog");
    std::string file;
    program.synopsis({"[OPTIONS] [FILE]", "COMMAND [ARGS]"}).operand("FILE", "file", false, into(file));
    program.version("prog 1.0").command("cmd FILE", "does the thing to FILE");
    // The widest name is "-h, --help" (10), so commands and options share column 14; the synopsis
    // lines replace the built usage line, each after the program name.
    EXPECT_EQ(program.helpText(),
              "Usage: prog [OPTIONS] [FILE]\n"
              "       prog COMMAND [ARGS]\n"
              "\n"
              "Commands:\n"
              "  cmd FILE    does the thing to FILE\n"
              "'prog COMMAND --help' describes a command.\n"
              "\n"
              "Options:\n"
              "  -h, --help  show this text\n"
              "  --version   show the version\n");
    EXPECT_EQ(program.usageErrorText("x: no such file or command"),
              "prog: x: no such file or command\n"
              "Usage: prog [OPTIONS] [FILE]\n"
              "       prog COMMAND [ARGS]\n"
              "Try 'prog --help'.\n");
}

TEST(OptionParser, AProgramsOperandIsAFileThatIsThere) {
    std::string file;
    OptionParser program("prog");
    // The operand is optional, so no arguments at all still run.
    program.operand("FILE", "file", false, intoExistingFile(file));
    const std::string here = BRINDLECOR_SOURCE_DIR "/option_parser/option_parser_test.cpp";
    EXPECT_EQ(program.interpret({here}).kind, Kind::Run);
    EXPECT_EQ(file, here);
    EXPECT_EQ(program.interpret({}).kind, Kind::Run);
    // Names that are not regular files are refused: one that is not there, a directory and the
    // empty name.
    for (const std::string name : {"cmd", BRINDLECOR_SOURCE_DIR "/option_parser", ""})
        EXPECT_EQ(program.interpret({"--", name}).refusal, name + ": no such file or command");
}

TEST(OptionParser, WholeNumbers) {
    const struct {
        const char* text;
        std::optional<long> value;
    } cases[] = {{"0", 0},   {"65535", 65535}, {"65536", {}},
                 {"-1", {}}, {"+1", {}},       {"1x", {}},
                 {"", {}},   {" 1", {}},       {"99999999999999999999", {}}};
    // Both bounds are inclusive: with 0 to 65535, "0" and "65535" pass and "65536" does not;
    // signs, spaces, trailing characters, empty text and a number past unsigned long are refused.
    for (const auto& c : cases) EXPECT_EQ(wholeNumber(c.text, 0, 65535), c.value) << c.text;
    // The lower bound holds too: "0" is under 1.
    EXPECT_EQ(wholeNumber("0", 1, 9), std::nullopt);
}

}  // namespace
}  // namespace brindlecor::cli
