// How user input shows inside messages, in every program: cut to a readable length with a mark that says so,
// and with its control characters spelled out before it reaches a terminal, so that a message stays one
// readable line however long or strange the input was and no input can steer the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlecor {

// Input echoed in a message keeps this many bytes.
inline constexpr size_t kEchoLimit = 64;
// A word of a console line keeps this many bytes (a word echoed already, with its "...", fits), or this
// many when it holds a "/" and is taken for a path.
inline constexpr size_t kConsoleWordLimit = 80;
inline constexpr size_t kPathEchoLimit = 256;
// A console line keeps this many bytes after its words have been cut.
inline constexpr size_t kMaxDiagnosticLength = 1024;

// The text as it stands when it has at most `limit` bytes; otherwise its first `limit` bytes followed by
// "... (N bytes)", N being its whole length.
std::string echoed(std::string_view text, size_t limit = kEchoLimit);

// A line for the console: each control character spelled out, each word (bytes between spaces) longer than
// kConsoleWordLimit echoed (kPathEchoLimit for a word with a "/"), and the line echoed to
// kMaxDiagnosticLength.
std::string readableDiagnostic(std::string_view line);

// The text with each control character (below 0x20, and 0x7F) written as \r, \n, \t or \xHH.
std::string controlsSpelledOut(std::string_view text);

// The first control character of the text (below 0x20, or 0x7F), or npos.
size_t findControlCharacter(std::string_view text);

// Appends the byte as \xHH (upper-case digits): the one form every message writes a byte it cannot show in.
void appendHexEscape(std::string& out, char c);

// A quoted text keeps this many bytes.
inline constexpr size_t kQuotedExcerptLimit = 60;

// The text in double quotes with every byte outside printable ASCII written as \xHH, for a message about
// bytes that may be in any encoding (a settings file, a typed value); cut after kQuotedExcerptLimit bytes,
// with "..." after the closing quote.
std::string quotedExcerpt(std::string_view text);

}  // namespace brindlecor
