// Lines the command line reads from its standard input.
#pragma once

#include <string>

namespace brindlecor::builder {

// One line from stdin without its line end; on a terminal the prompt is shown on stderr and the typing not
// echoed. Typed on a console, the line comes as UTF-8, as a terminal gives it.
std::string readSecretLine(const char* prompt);

}  // namespace brindlecor::builder
