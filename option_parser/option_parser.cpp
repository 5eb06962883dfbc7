/*
 * Turns the declared operand and options into a parse in steps that interpret runs in order. A
 * hand-written scan first finds --help and --version, words the refusals of value-less flags and
 * missing values, and rewrites the arguments so that a value given with "=" becomes an argument of
 * its own. CLI11 then places the rewritten arguments, and its leftovers become unknown-option or
 * extra-operand refusals. Last, each value goes to its TakeValue in command-line order, then the
 * required operand and the checks are tested; parse and parseWithHelpCommand print the outcome and
 * choose the exit status.
 */
#include "option_parser/option_parser.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>

#include "common/system/native_path.h"

namespace brindlecor::cli {

namespace {

using Kind = Outcome::Kind;

// CLI11's parser with the arguments it could not place in view, each with how it was read: a leftover
// that looked like an option is an unknown option, any other an operand too many.
class Cli11App : public CLI::App {
  public:
    // set_help_flag() with no name removes CLI11's own -h, --help, so CLI11 never stops for help
    // itself; the scan handles it.
    Cli11App() { set_help_flag(); }
    // missing_ is CLI11's protected list of the arguments it could not place, each with its
    // classifier.
    const std::vector<std::pair<CLI::detail::Classifier, std::string>>& leftovers() const { return missing_; }
};

// "-q,--quiet" into its short and long name.
std::pair<std::string, std::string> splitNames(const std::string& names) {
    // Splits at the first comma without trimming; a name without a comma is long if it starts with
    // "--", short otherwise.
    const size_t comma = names.find(',');
    if (comma != std::string::npos) return {names.substr(0, comma), names.substr(comma + 1)};
    if (names.rfind("--", 0) == 0) return {{}, names};
    return {names, {}};
}

}  // namespace

OptionParser::OptionParser(std::string program, std::string command)
    : program_(std::move(program)), command_(std::move(command)) {}

OptionParser& OptionParser::synopsis(std::vector<std::string> lines) {
    synopsis_ = std::move(lines);
    return *this;
}

OptionParser& OptionParser::describe(std::string text) {
    description_ = std::move(text);
    return *this;
}

OptionParser& OptionParser::closing(std::string text) {
    closing_ = std::move(text);
    return *this;
}

OptionParser& OptionParser::version(std::string text) {
    version_ = std::move(text);
    return *this;
}

OptionParser& OptionParser::command(std::string usage, std::string summary) {
    commands_.emplace_back(std::move(usage), std::move(summary));
    return *this;
}

OptionParser& OptionParser::operand(std::string metavar, std::string noun, bool required, TakeValue take) {
    operand_ = Operand{std::move(metavar), std::move(noun), required, std::move(take)};
    return *this;
}

OptionParser& OptionParser::flag(std::string names, std::string help, bool& target) {
    auto [shortName, longName] = splitNames(names);
    options_.push_back(Declared{std::move(shortName), std::move(longName), {}, std::move(help), &target, {}});
    return *this;
}

OptionParser& OptionParser::option(std::string names, std::string metavar, std::string help, TakeValue take) {
    auto [shortName, longName] = splitNames(names);
    options_.push_back(Declared{std::move(shortName), std::move(longName), std::move(metavar),
                                std::move(help), nullptr, std::move(take)});
    return *this;
}

OptionParser& OptionParser::check(Check check) {
    checks_.push_back(std::move(check));
    return *this;
}

const OptionParser::Declared* OptionParser::findLong(std::string_view name) const {
    for (const Declared& option : options_)
        if (!option.longName.empty() && option.longName == name) return &option;
    return nullptr;
}

const OptionParser::Declared* OptionParser::findShort(char letter) const {
    for (const Declared& option : options_)
        if (option.shortName.size() == 2 && option.shortName[1] == letter) return &option;
    return nullptr;
}

// The arguments as CLI11 is given them. CLI11 reads "--opt=" as an option still waiting for its value and
// would take the next argument; getopt's way, which users expect, is an empty value. So a value option
// written with "=" is passed as two arguments, and the value of one written without it is the next
// argument whatever it looks like ("--password -x"). Found on the way: --help and --version, which win
// over any error, and refusals CLI11 would word in its own way.
struct OptionParser::Scan {
    Kind stop = Kind::Run;
    std::optional<std::string> refusal;
    std::vector<std::string> args;
};

OptionParser::Scan OptionParser::scan(const std::vector<std::string>& args) const {
    Scan s;
    // Only the first refusal and the first built-in stop are kept, so the earliest on the command
    // line is the one reported.
    auto refuse = [&s](std::string text) {
        if (!s.refusal) s.refusal = std::move(text);
    };
    auto stopFor = [&s](Kind kind) {
        if (s.stop == Kind::Run) s.stop = kind;
    };
    // The next argument becomes the value whatever it looks like, and i skips past it so the loop
    // does not read it as an option.
    auto takeNext = [&](size_t& i, const Declared& option) {
        if (i + 1 < args.size()) {
            s.args.push_back(args[++i]);
        } else {
            refuse(option.name() + " needs a value");
        }
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // "--" itself is kept so that CLI11 also reads what follows as operands; nothing after
            // it is scanned, so a "--help" there is an operand.
            s.args.insert(s.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            const bool builtIn = name == "--help" || (name == "--version" && !version_.empty());
            const Declared* option = builtIn ? nullptr : findLong(name);
            if (!builtIn && !option) {
                // Unknown options are not refused here, so a later --help still wins; the "=value"
                // stays attached and interpret cuts it off for the message.
                s.args.push_back(arg);  // an unknown option: CLI11 finds it
            } else if (builtIn || option->flag) {
                if (eq != std::string::npos) {
                    refuse(name + " takes no value");
                } else if (builtIn) {
                    stopFor(name == "--help" ? Kind::Help : Kind::Version);
                }
                // Only the name goes on, without "=value"; a built-in's stop makes interpret
                // return before CLI11 sees it.
                s.args.push_back(name);
            } else {
                s.args.push_back(name);
                if (eq != std::string::npos) {
                    // Everything after the first "=" is the value, possibly empty or holding more
                    // "=" ("--password=a=b" gives "a=b").
                    s.args.push_back(arg.substr(eq + 1));
                } else {
                    takeNext(i, *option);
                }
            }
            continue;
        }
        s.args.push_back(arg);
        // A lone "-" or a word not starting with a dash is an operand.
        if (arg.size() < 2 || arg[0] != '-') continue;
        // A cluster of short options ("-qo FILE", "-oFILE"); the first unknown letter is left to CLI11.
        for (size_t j = 1; j < arg.size(); ++j) {
            // 'h' is tested before the declared short names, so -h is always help, inside a
            // cluster too ("-qh").
            if (arg[j] == 'h') {
                stopFor(Kind::Help);
                continue;
            }
            const Declared* option = findShort(arg[j]);
            if (!option) break;
            if (option->flag) continue;
            // A value option as the last letter takes the next argument ("-qo FILE"); otherwise
            // the rest of the cluster is its value ("-oFILE") and stays inside the argument for
            // CLI11.
            if (j + 1 == arg.size()) takeNext(i, *option);
            break;
        }
    }
    return s;
}

Outcome OptionParser::interpret(const std::vector<std::string>& args) const {
    const Scan scanned = scan(args);
    // A --help or --version anywhere before "--" wins over any refusal the scan found.
    if (scanned.stop != Kind::Run) return {scanned.stop, {}};
    if (scanned.refusal) return {Kind::UsageError, *scanned.refusal};

    Cli11App app;
    std::map<const CLI::Option*, const Declared*> declaredOf;
    for (const Declared& declared : options_) {
        std::string names = declared.shortName;
        if (!declared.longName.empty()) names += (names.empty() ? "" : ",") + declared.longName;
        CLI::Option* option = declared.flag ? app.add_flag(names) : app.add_option(names);
        // TakeAll keeps every occurrence's value, so each reaches its TakeValue below and a later
        // one overwrites an earlier ("-o x -o y" gives y).
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        declaredOf[option] = &declared;
    }
    const CLI::Option* operand = operand_ ? app.add_option("operand") : nullptr;
    // CLI11's parse of a vector reads it from the back, so the arguments are given reversed.
    std::vector<std::string> reversed(scanned.args.rbegin(), scanned.args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ExtrasError&) {
        // The first leftover that is not a "--" marker decides the message; a long name has its
        // "=value" cut off, a short one is cut to its first two characters.
        for (const auto& [kind, arg] : app.leftovers()) {
            if (kind == CLI::detail::Classifier::POSITIONAL_MARK) continue;
            if (kind == CLI::detail::Classifier::NONE)
                return {Kind::UsageError,
                        operand_ ? "only one " + operand_->noun + " may be given" : "takes no arguments"};
            const std::string name =
                arg.rfind("--", 0) == 0 ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
            return {Kind::UsageError, "unknown option '" + name + "'"};
        }
        return {Kind::UsageError, "takes no arguments"};
    } catch (const CLI::ParseError& error) {
        return {Kind::UsageError, error.what()};  // none is known to reach here: the scan words them all
    }

    // The values in the order they were given, so that the first bad one is the one reported.
    std::map<const CLI::Option*, size_t> taken;
    // parse_order lists an option once per occurrence in command-line order; taken counts the
    // occurrences so far, giving the index of this one's value in results(). Values before a
    // refused one are already in their targets when the error returns.
    for (const CLI::Option* option : app.parse_order()) {
        const size_t index = taken[option]++;
        std::optional<std::string> refusal;
        if (option == operand) {
            if (operand_->take) refusal = operand_->take(operand_->metavar, option->results().at(index));
        } else if (const Declared* declared = declaredOf.at(option); declared->flag) {
            *declared->flag = true;
        } else {
            refusal = declared->take(declared->name(), option->results().at(index));
        }
        if (refusal) return {Kind::UsageError, *refusal};
    }
    // The required operand is tested after the values, so a bad option value is reported before a
    // missing operand.
    if (operand_ && operand_->required && operand->count() == 0)
        return {Kind::UsageError, "no " + operand_->noun + " given"};
    for (const Check& check : checks_)
        if (auto refusal = check()) return {Kind::UsageError, *refusal};
    return {};
}

std::optional<int> OptionParser::parseWithHelpCommand(const std::vector<std::string>& args) const {
    // Only the first argument is looked at; anything after "help" is ignored.
    if (!args.empty() && args[0] == "help") {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    return parse(args);
}

std::optional<int> OptionParser::parse(const std::vector<std::string>& args) const {
    const Outcome outcome = interpret(args);
    switch (outcome.kind) {
        case Kind::Help:
            std::fputs(helpText().c_str(), stdout);
            return 0;
        case Kind::Version:
            std::printf("%s\n", version_.c_str());
            return 0;
        case Kind::UsageError:
            return usageError(outcome.refusal);
        case Kind::Run:
            break;
    }
    return std::nullopt;
}

int OptionParser::usageError(const std::string& refusal) const {
    std::fputs(usageErrorText(refusal).c_str(), stderr);
    return 2;
}

std::string needs(const std::string& name, const std::string& what, const std::string& value) {
    return name + " needs " + what + (value.empty() ? std::string() : ", not '" + value + "'");
}

std::optional<long> wholeNumber(std::string_view text, long min, long max) {
    unsigned long value = 0;
    const char* end = text.data() + text.size();
    // Requiring a digit first refuses the empty text, a sign and leading space before from_chars
    // runs.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // from_chars reports an overflowing number as an error and stop != end refuses trailing
    // characters ("1x"); "65536" with max 65535 fails the bound, and "0" with min 1 fails the next
    // line.
    if (ec != std::errc() || stop != end || value > static_cast<unsigned long>(max)) return std::nullopt;
    if (static_cast<long>(value) < min) return std::nullopt;
    return static_cast<long>(value);
}

OptionParser fileCommand(std::string program, std::string command, std::string description,
                         std::string metavar, std::string noun, std::string& file) {
    OptionParser parser(std::move(program), std::move(command));
    parser.describe(std::move(description)).operand(std::move(metavar), std::move(noun), true, into(file));
    return parser;
}

TakeValue into(std::string& target) {
    // target is captured by reference, so it must outlive every parse with this parser.
    return [&target](const std::string&, const std::string& value) -> std::optional<std::string> {
        target = value;
        return std::nullopt;
    };
}

TakeValue intoNonEmpty(std::string& target, std::string what) {
    return [&target, what](const std::string& name, const std::string& value) -> std::optional<std::string> {
        // An empty value gives "NAME needs WHAT", without the "not ''" part.
        if (value.empty()) return needs(name, what, value);
        target = value;
        return std::nullopt;
    };
}

TakeValue intoExistingFile(std::string& target) {
    return [&target](const std::string&, const std::string& value) -> std::optional<std::string> {
        std::error_code ec;
        // A file-system error counts as not a file; directories and the empty name are refused,
        // and target is written only when the file is there.
        if (!std::filesystem::is_regular_file(nativePath(value), ec))
            return value + ": no such file or command";
        target = value;
        return std::nullopt;
    };
}

}  // namespace brindlecor::cli
