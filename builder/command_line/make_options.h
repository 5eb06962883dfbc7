// The command line of `tamarquill make`: the definitions file and the options for watching, build tools
// (dependency file, image path), the symbol file, quiet runs, static files stored as HTTP answers and a
// size budget.
#pragma once

#include <optional>
#include <string>

#include "builder/command_line/size_budget.h"
#include "builder/http_files/http_answer.h"
#include "option_parser/option_parser.h"

namespace brindlecor::builder {

struct MakeOptions {
    std::string definitions;
    bool watch = false;    // make again whenever a file the make read changes
    bool quiet = false;    // no log on stdout; errors still on stderr
    std::string depfile;   // write a dependency file here after each make that wrote the image
    std::string output;    // write the image here instead of where $sitefile says
    std::string symbols;   // write the symbol file here after each make that wrote the image
    HttpFileOptions http;  // --http-files, --max-age; no-cache under --watch without --max-age
    bool maxAgeGiven = false;
    std::optional<SizeBudget> budget;  // a written image over it fails the make
};

// The parser of `tamarquill make DEFS.kvd [OPTIONS]`, filling options.
cli::OptionParser makeCommandLine(MakeOptions& options);

}  // namespace brindlecor::builder
