/*
 * Entry point of the window program, passing its arguments unchanged to tamarquillWindowMain.
 */
#include "builder/window/window_main.h"

int main(int argc, char** argv) {
    return brindlecor::builder::tamarquillWindowMain(argc, argv);
}
