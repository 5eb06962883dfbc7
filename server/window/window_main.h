// The window program of the server, started by `brindlecorpc [OPTIONS] [IMAGE.kvb]` with the same arguments,
// which it reads with the same parser.
#pragma once

namespace brindlecor::server {

// Returns the exit status: 0 after the window closed, 1 without a display, 2 on a usage error.
int brindlecorpcWindowMain(int argc, char** argv);

}  // namespace brindlecor::server
