/*
 * Builds the option parser for the make command, binding its operand and each flag and option to a
 * field of the given options, along with the help text and exit statuses the user sees.
 */
#include "builder/shell/make_options.h"

namespace brindlecor::builder {

cli::OptionParser makeCommandLine(MakeOptions& options) {
    cli::OptionParser parser("tamarquill", "make");
    // The three FILE options go through intoNonEmpty with "a file name", while the definitions
    // operand goes through into.
    parser
        .describe(
            "Compiles DEFS.kvd and writes the image its $sitefile names. The log goes to stdout as the "
            "window shows it; each error also goes to stderr as FILE:LINE:COLUMN: TITLE Error: TEXT.")
        .operand("DEFS.kvd", "definitions file", true, cli::into(options.definitions))
        .flag("--watch", "make again whenever a file the make read changes, until Ctrl+C", options.watch)
        .option("--depfile", "FILE",
                "write a dependency file for make and ninja after each make that wrote the image",
                cli::intoNonEmpty(options.depfile, "a file name"))
        .option("-o,--output", "IMAGE", "write the image here instead of where $sitefile says",
                cli::intoNonEmpty(options.output, "a file name"))
        .option("--symbols", "FILE",
                "write a symbol file after each make that wrote the image: JSON naming every object (type, "
                "address, size, initial value) and every site file the image holds",
                cli::intoNonEmpty(options.symbols, "a file name"))
        .flag("-q,--quiet", "print nothing but errors", options.quiet)
        .closing("Exit status: 0 when no error was reported, 1 when one was, 2 on a usage error.");
    return parser;
}

}  // namespace brindlecor::builder
