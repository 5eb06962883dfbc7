/*
 * Builds the parser for `tamarquill make`, whose handlers fill a caller's MakeOptions as each
 * argument is read. --max-age has its own handler because it sets two fields, and a check ties it
 * to --http-files. runMakeCommand then reads maxAgeGiven to decide whether a watch turns caching
 * off.
 */
#include "builder/command_line/make_options.h"

namespace brindlecor::builder {

// The --max-age handler and the check capture options by reference, so options must outlive every
// parse with the returned parser.
cli::OptionParser makeCommandLine(MakeOptions& options) {
    cli::OptionParser parser = cli::fileCommand(
        "tamarquill", "make",
        "Compiles DEFS.kvd and writes the image its $sitefile names. The log goes to stdout as the "
        "window shows it; each error also goes to stderr as FILE:LINE:COLUMN: TITLE Error: TEXT.",
        "DEFS.kvd", "definitions file", options.definitions);
    parser.flag("--watch", "make again whenever a file the make read changes, until Ctrl+C", options.watch)
        .option("--depfile", "FILE",
                "write a dependency file for make and ninja after each make that wrote the image",
                cli::intoNonEmpty(options.depfile, "a file name"))
        .option("-o,--output", "IMAGE", "write the image here instead of where $sitefile says",
                cli::intoNonEmpty(options.output, "a file name"))
        .option("--symbols", "FILE",
                "write a symbol file after each make that wrote the image: JSON naming every object (type, "
                "address, size, initial value) and every site file the image holds",
                cli::intoNonEmpty(options.symbols, "a file name"))
        .flag(
            "--http-files",
            "store every static file, and every page without references, outside password-protected folders "
            "as a complete HTTP/1.0 answer (type, length, caching), gzipped where that is smaller",
            options.http.on)
        .option("--max-age", "SECONDS",
                "the Cache-Control max-age of --http-files answers (default " +
                    std::to_string(http::kDefaultMaxAge) + ", one day; with --watch, no-cache)",
                [&options](const std::string& name, const std::string& value) -> std::optional<std::string> {
                    // parseSeconds gets http::kLongestMaxAge as its limit; when it returns
                    // nothing, the refusal names the range from 0 to that limit.
                    const auto seconds = parseSeconds(value, http::kLongestMaxAge);
                    if (!seconds)
                        return cli::needs(
                            name, "a number of seconds 0-" + std::to_string(http::kLongestMaxAge), value);
                    options.http.maxAge = *seconds;
                    // maxAgeGiven lets the check below and runMakeCommand tell an explicit
                    // --max-age from the default, even when the value given equals that default.
                    options.maxAgeGiven = true;
                    return std::nullopt;
                })
        .option("--budget", "BYTES|PERCENT%",
                "fail (exit status 1) when the image written is larger than this many bytes or this share of "
                "49152",
                intoBudget(options.budget))
        .check([&options]() -> std::optional<std::string> {
            // options.http.on is only final once every argument has been read, so this pairing is
            // tested here and not in the --max-age handler, where --http-files may still be to
            // come.
            if (options.maxAgeGiven && !options.http.on) return "--max-age needs --http-files";
            return std::nullopt;
        })
        .flag("-q,--quiet", "print nothing but errors", options.quiet)
        .closing("Exit status: 0 when no error was reported, 1 when one was, 2 on a usage error.");
    return parser;
}

}  // namespace brindlecor::builder
