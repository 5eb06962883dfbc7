// The one option parser of both programs' command lines and windows. A command declares its operand and
// options once; that gives its parse (`--opt value` and `--opt=value`, short options, `--` ends the
// options), its --help text and the one form of a usage error, written on stderr with exit status 2:
//
//     PROGRAM COMMAND: TEXT
//     Usage: PROGRAM COMMAND OPERAND [OPTIONS]
//     Try 'PROGRAM COMMAND --help'.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlecor::cli {

// Takes the value of an option or the operand; name is the option's long name ("--port") or the operand's
// metavar. Returns the refusal, whole ("--port needs a port number 1-65535, not 'x'"), or nothing.
using TakeValue =
    std::function<std::optional<std::string>(const std::string& name, const std::string& value)>;
// A check of the whole command line once every value is taken; returns the refusal or nothing.
using Check = std::function<std::optional<std::string>()>;

// What a command line comes to; refusal is the TEXT of a usage error.
struct Outcome {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::Run;
    std::string refusal;
};

class OptionParser {
  public:
    // program as users type it ("tamarquill"); command the subcommand ("make"), empty for the program itself.
    explicit OptionParser(std::string program, std::string command = {});

    // The usage lines after "PROGRAM " when they are more than "COMMAND OPERAND [OPTIONS]".
    OptionParser& synopsis(std::vector<std::string> lines);
    // --help: what the command does (after the usage), and what follows the options (the exit statuses);
    // laid out anew in lines of 80 characters, with an empty line between paragraphs.
    OptionParser& describe(std::string text);
    OptionParser& closing(std::string text);
    // --version shows this text.
    OptionParser& version(std::string text);
    // --help of a program: one of its commands ("make DEFS.kvd") and what it does. The caller runs them.
    OptionParser& command(std::string usage, std::string summary);

    // The command's one operand: metavar as --help shows it ("DEFS.kvd"), noun as messages name it
    // ("definitions file").
    OptionParser& operand(std::string metavar, std::string noun, bool required, TakeValue take);
    // names: "--watch" or "-q,--quiet". An option without help text is left out of --help.
    OptionParser& flag(std::string names, std::string help, bool& target);
    OptionParser& option(std::string names, std::string metavar, std::string help, TakeValue take);
    OptionParser& check(Check check);

    // Parses args (after the program and command names) and takes their values; writes nothing.
    Outcome interpret(const std::vector<std::string>& args) const;
    // As interpret, with --help and --version on stdout and a usage error on stderr. Returns the exit status
    // when the command stops there (0 or 2), nothing when it runs.
    std::optional<int> parse(const std::vector<std::string>& args) const;
    // As parse, for a program's own arguments, where "help" as the first one is a command that shows --help.
    std::optional<int> parseWithHelpCommand(const std::vector<std::string>& args) const;

    std::string helpText() const;
    std::string usageErrorText(const std::string& refusal) const;
    // Writes the usage error on stderr; returns 2.
    int usageError(const std::string& refusal) const;

  private:
    struct Declared {
        std::string shortName;  // "-q", or empty
        std::string longName;   // "--quiet", or empty
        std::string metavar;    // empty for a flag
        std::string help;
        bool* flag = nullptr;
        TakeValue take;
        const std::string& name() const { return longName.empty() ? shortName : longName; }
    };
    struct Operand {
        std::string metavar, noun;
        bool required = false;
        TakeValue take;
    };
    struct Scan;

    Scan scan(const std::vector<std::string>& args) const;
    const Declared* findLong(std::string_view name) const;
    const Declared* findShort(char letter) const;
    std::string title() const;
    std::string usageText() const;  // "Usage: ..." lines

    std::string program_, command_;
    std::vector<std::string> synopsis_;
    std::string description_, closing_, version_;
    std::optional<Operand> operand_;
    std::vector<Declared> options_;
    std::vector<std::pair<std::string, std::string>> commands_;
    std::vector<Check> checks_;
};

// The parser of a command that works on one file, as most commands of both programs do: what --help says
// it does, and the file it needs (metavar and noun as for operand()), taken as it is named.
OptionParser fileCommand(std::string program, std::string command, std::string description,
                         std::string metavar, std::string noun, std::string& file);

// "NAME needs WHAT, not 'VALUE'", or "NAME needs WHAT" for an empty value.
std::string needs(const std::string& name, const std::string& what, const std::string& value);
// A whole decimal number from min to max, digits only.
std::optional<long> wholeNumber(std::string_view text, long min, long max);
// Takes any value, the empty one included, into target.
TakeValue into(std::string& target);
// Takes a value into target; an empty one is refused as needing `what` ("a file name").
TakeValue intoNonEmpty(std::string& target, std::string what);
// The operand of a program that takes a command or a file: a name that is not a file (nor a command, which
// the program looked for first) is refused as "NAME: no such file or command".
TakeValue intoExistingFile(std::string& target);

}  // namespace brindlecor::cli
