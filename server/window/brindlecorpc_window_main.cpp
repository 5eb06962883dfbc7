/*
 * Program entry; passes the arguments to brindlecorpcWindowMain and returns its exit code.
 */
#include "server/window/window_main.h"

int main(int argc, char** argv) {
    return brindlecor::server::brindlecorpcWindowMain(argc, argv);
}
