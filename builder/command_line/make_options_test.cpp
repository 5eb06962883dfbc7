/*
 * Checks makeCommandLine against a table of argument lists, each with the refusal it should give
 * or, when accepted, the definitions file, paths and flags it should leave in a fresh MakeOptions.
 */
#include "builder/command_line/make_options.h"

#include <gtest/gtest.h>

namespace brindlecor::builder {
namespace {

TEST(MakeOptions, FormsAndErrors) {
    const struct {
        std::vector<std::string> args;
        std::string error;  // "" when the arguments are fine
        // Fields after error take defaults, so refusal cases give only args and error, and cases
        // without a symbol file stop before symbols.
        std::string definitions = {}, depfile = {}, output = {};
        bool watch = false, quiet = false;
        std::string symbols = {};
    } cases[] = {
        {{"a.kvd"}, "", "a.kvd", "", "", false, false},
        {{"--watch", "a.kvd", "-q"}, "", "a.kvd", "", "", true, true},
        {{"a.kvd", "--depfile", "a.d", "-o", "x.kvb"}, "", "a.kvd", "a.d", "x.kvb", false, false},
        {{"--depfile=a.d", "--output=x.kvb", "--quiet", "a.kvd"}, "", "a.kvd", "a.d", "x.kvb", false, true},
        {{"--", "-odd.kvd"}, "", "-odd.kvd", "", "", false, false},
        {{"a.kvd", "--symbols", "a.json", "--watch"}, "", "a.kvd", "", "", true, false, "a.json"},
        {{"--symbols=-s.json", "a.kvd"}, "", "a.kvd", "", "", false, false, "-s.json"},
        {{"a.kvd", "--symbols="}, "--symbols needs a file name"},
        {{}, "no definitions file given"},
        {{"a.kvd", "b.kvd"}, "only one definitions file may be given"},
        {{"a.kvd", "--depfile"}, "--depfile needs a value"},
        {{"a.kvd", "--output="}, "--output needs a file name"},
        {{"a.kvd", "--watch=yes"}, "--watch takes no value"},
        {{"a.kvd", "--wach"}, "unknown option '--wach'"},
    };
    for (const auto& c : cases) {
        MakeOptions options;
        // interpret hands back the outcome with its refusal text; an empty refusal means the
        // arguments were accepted.
        const cli::Outcome outcome = makeCommandLine(options).interpret(c.args);
        // The first argument labels a failing case in the test output; the empty argument list
        // shows as (none).
        const std::string where = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(outcome.refusal, c.error) << where;
        // A refused case has no expected fields, so only its message is checked.
        if (!c.error.empty()) continue;
        EXPECT_EQ(options.definitions, c.definitions) << where;
        EXPECT_EQ(options.depfile, c.depfile) << where;
        EXPECT_EQ(options.output, c.output) << where;
        EXPECT_EQ(options.watch, c.watch) << where;
        EXPECT_EQ(options.quiet, c.quiet) << where;
        EXPECT_EQ(options.symbols, c.symbols) << where;
    }
}

}  // namespace
}  // namespace brindlecor::builder
