/*
 * Program entry that hands its arguments unchanged to tamarquillMain.
 */
#include "builder/command_line/command_line.h"

int main(int argc, char** argv) {
    return brindlecor::builder::tamarquillMain(argc, argv);
}
