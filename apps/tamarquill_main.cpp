/*
 * Hands the command line unchanged to tamarquillMain and returns its status.
 */
#include "builder/shell/command_line.h"

int main(int argc, char** argv) {
    return brindlecor::builder::tamarquillMain(argc, argv);
}
