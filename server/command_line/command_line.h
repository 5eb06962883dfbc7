// The `brindlecorpc` command line: `serve` runs the emulated device headless; without a command the window
// is started, with the image and options given.
#pragma once

#include <string>
#include <vector>

#include "common/settings/settings_store.h"
#include "option_parser/option_parser.h"
#include "server/runtime/serve_options.h"

namespace brindlecor::server {

// The version and build numbers come from BRINDLECOR_SERVER_VERSION in the top CMakeLists.txt.
constexpr const char* kServerVersionText =
    "BrindlecorPC(tm) Version " BRINDLECOR_SERVER_VERSION_NUMBER " Build #" BRINDLECOR_SERVER_BUILD_NUMBER;

int brindlecorpcMain(int argc, char** argv);

// `serve IMAGE.kvb [options]`; args excludes the program and subcommand names.
int runServeCommand(int argc, char** argv, const std::vector<std::string>& args);

// The program's own command line, `brindlecorpc [OPTIONS] [IMAGE.kvb]`, which the window program reads
// too: the options of serve that the window takes, and an image that must be a file. Its --help lists the
// commands.
cli::OptionParser brindlecorpcCommandLine(const SettingsStore& settings, ServeOptions& options);

}  // namespace brindlecor::server
