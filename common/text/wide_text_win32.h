// Names at the edge of Windows: the programs hold file names as UTF-8 (as they come from a terminal or a
// definitions file), and Windows takes them as UTF-16 through its wide calls. A name that is not UTF-8 is
// read as Windows-1252, the one byte a character of the device's own texts.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace brindlecor {

// The UTF-16 of a UTF-8 text (of a Windows-1252 one where it is not UTF-8). "/" stays "/": every wide
// call that takes a path reads it as "\".
std::wstring wideText(std::string_view text);
// The UTF-8 of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf8Text(std::wstring_view text);

// The last error of the calling thread: of the generic category (its text as on Linux) where POSIX has a
// name for it, of the system's otherwise.
std::error_code lastSystemError();

// True for a name that Windows reads as a device wherever it stands ("NUL", "con.txt", "COM1", "LPT3.log",
// "\\.\PIPE\x"): opening one has effects of its own, or waits, and no file of ours is ever one.
bool isWindowsDeviceName(std::string_view path);

}  // namespace brindlecor
