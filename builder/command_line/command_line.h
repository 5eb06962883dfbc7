// The `tamarquill` command line: subcommands run headless; without a command the window is started, with
// the file and options given.
#pragma once

#include <string>
#include <vector>

#include "common/format/download_protocol.h"
#include "option_parser/option_parser.h"

namespace brindlecor::builder {

// The version and build numbers come from BRINDLECOR_BUILDER_VERSION in the top CMakeLists.txt.
constexpr const char* kBuilderVersionText =
    "Tamarquill(tm) Version " BRINDLECOR_BUILDER_VERSION_NUMBER " Build #" BRINDLECOR_BUILDER_BUILD_NUMBER;

// Dispatches argv; returns the process exit status.
int tamarquillMain(int argc, char** argv);

// Subcommands; args excludes the program and subcommand names. Each returns the exit status.
int runMakeCommand(const std::vector<std::string>& args);
int runInspectCommand(const std::vector<std::string>& args);
int runSizeCommand(const std::vector<std::string>& args);
int runDownloadCommand(const std::vector<std::string>& args);
int runPasswordCommand(const std::vector<std::string>& args);

// What the window opens with.
struct WindowOptions {
    int localPort = download::LOCAL_UDP_PORT;  // downloads are sent from here
    std::string file;                          // a definitions file or an image; empty for none
};

// The program's own command line, `tamarquill [OPTIONS] [FILE]`, which the window program reads too: the
// window's options and a file that must be there. Its --help lists the commands.
cli::OptionParser tamarquillCommandLine(WindowOptions& options);

}  // namespace brindlecor::builder
