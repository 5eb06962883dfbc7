#include "server/command_line/command_line.h"

#include <cstdio>

#include "common/settings/settings_keys.h"
#include "common/system/sibling_program.h"

namespace brindlecor::server {

cli::OptionParser brindlecorpcCommandLine(const SettingsStore& settings, ServeOptions& options) {
    cli::OptionParser parser("brindlecorpc");
    parser.synopsis({"[OPTIONS] [IMAGE.kvb]", "COMMAND [ARGS]"})
        .describe(
            "Behaves as a Brindlecor device on this computer. Without a command the window opens, with "
            "these "
            "options, serving IMAGE.kvb when one is given.")
        .command("serve IMAGE.kvb",
                 "serve the image headless until SIGINT or SIGTERM; one line per visit on stdout")
        .version(kServerVersionText)
        .operand("IMAGE.kvb", "image file", false, cli::intoExistingFile(options.imagePath))
        .closing("Exit status: 0 after the window closed, 1 on an error, 2 on a usage error.");
    declareServeOptions(parser, settings, options, false);
    return parser;
}

int brindlecorpcMain(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "serve")
        return runServeCommand(argc, argv, {args.begin() + 1, args.end()});
    ServeOptions options;
    const SettingsStore settings = SettingsStore::forApplication(brindlecor::settings::kServerApplication);
    const cli::OptionParser parser = brindlecorpcCommandLine(settings, options);
    // Anything else is for the window, which reads it again with the same parser; a usage error is told
    // here, where it is cheap, and even where the window program is not installed.
    if (const auto status = parser.parseWithHelpCommand(args)) return *status;
    return execSiblingProgram("brindlecorpc-window", argv, parser.helpText().c_str());
}

}  // namespace brindlecor::server
