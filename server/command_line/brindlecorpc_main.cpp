/*
 * Entry point: passes the full command line to brindlecorpcMain and returns its status (0, 1 or 2)
 * as the exit code.
 */
#include "server/command_line/command_line.h"

int main(int argc, char** argv) {
    return brindlecor::server::brindlecorpcMain(argc, argv);
}
