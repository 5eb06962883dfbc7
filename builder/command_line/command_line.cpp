/*
 * Routes the tamarquill command line: a first argument naming a command in the table runs that
 * command on the arguments after it, and anything else goes to the window's option parser and, if
 * parsing gives no exit status, on to the separate window program. The one command table drives
 * both the dispatch and the command list that --help prints, so an entry added there shows up in
 * both. The window parser writes into a WindowOptions that it captures by reference, so that
 * object must outlive every parse.
 */
#include "builder/command_line/command_line.h"

#include <cstdio>

#include "builder/download/download_target.h"
#include "common/system/sibling_program.h"

namespace brindlecor::builder {

namespace {

// One subcommand: a name compared exactly with the first argument, operand text that only help
// shows, a one-line summary, and the function that gets the arguments after the name.
struct Command {
    const char* name;
    const char* operand;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

// The order here is the order of the command list in --help, and the first entry whose name equals
// the first argument takes the dispatch.
constexpr Command kCommands[] = {
    {"make", " DEFS.kvd", "compile DEFS.kvd and write the image its $sitefile names", runMakeCommand},
    {"inspect", " IMAGE.kvb", "show what an image holds, or one stored page with its references",
     runInspectCommand},
    {"size", " IMAGE.kvb",
     "show where an image's bytes go, compare it with another, check it against a budget", runSizeCommand},
    {"download", " IMAGE.kvb", "download IMAGE.kvb to a device over UDP, or to every device of a list",
     runDownloadCommand},
    {"password", "", "enter the download password (read from stdin when it is not a terminal)",
     runPasswordCommand},
};

}  // namespace

// Only builds the parser and parses nothing; the FILE operand and the --local-port callback write
// into options, captured by reference, so options must outlive the returned parser.
cli::OptionParser tamarquillCommandLine(WindowOptions& options) {
    cli::OptionParser parser("tamarquill");
    parser.synopsis({"[OPTIONS] [FILE]", "COMMAND [ARGS]"})
        .describe(
            "Builds flash images for the Brindlecor and downloads them to a device. Without a command the "
            "window opens, with FILE (a definitions file or an image) opened when one is given.")
        .version(kBuilderVersionText);
    // Each command is listed as its name plus operand, e.g. "make DEFS.kvd", so the help shows
    // what each one takes.
    for (const Command& command : kCommands)
        parser.command(std::string(command.name) + command.operand, command.summary);
    parser.operand("FILE", "file", false, cli::intoExistingFile(options.file))
        .option("--local-port", "N",
                "the local UDP port the window sends downloads from (default " +
                    std::to_string(download::LOCAL_UDP_PORT) + ")",
                [&options](const std::string& name, const std::string& value) -> std::optional<std::string> {
                    // parsePort returns 0 for text that is not a port, and the next line turns
                    // that zero into the usage message.
                    options.localPort = parsePort(value);
                    if (!options.localPort) return cli::needs(name, "a port number 1-65535", value);
                    return std::nullopt;
                })
        .closing("Exit status: 0 on success, 1 when an error was reported, 2 on a usage error.");
    return parser;
}

int tamarquillMain(int argc, char** argv) {
    // Drops argv[0]; commands get their arguments without the program name and, below, without
    // their own name as well.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Only an exact match dispatches: "tamarquill size a.kvb" calls runSizeCommand with {"a.kvb"},
    // while "tamarquill --help" or "tamarquill a.kvb" falls through to the window parser.
    if (!args.empty())
        for (const Command& command : kCommands)
            if (args[0] == command.name) return command.run({args.begin() + 1, args.end()});
    WindowOptions options;
    const cli::OptionParser parser = tamarquillCommandLine(options);
    // Anything else is for the window, which reads it again with the same parser; a usage error is told
    // here, where it is cheap, and even where the window program is not installed.
    if (const auto status = parser.parseWithHelpCommand(args)) return *status;
    // Reached only when parsing returned no status; argv goes over unchanged, so the window
    // program parses the same arguments again, and the parser's help text goes with it.
    return execSiblingProgram("tamarquill-window", argv, parser.helpText().c_str());
}

}  // namespace brindlecor::builder
