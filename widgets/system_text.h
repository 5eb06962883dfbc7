// Where the windows turn the system's bytes into Qt's text and back. Texts (captions, messages, the log,
// device names, paths as they are shown) are Windows-1252, one byte per character, and every byte comes back
// as it went in. Paths that Qt opens, starts or looks in are file names, spelt as the file system spells
// them, so that a name outside Windows-1252 still opens.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace brindlecor {

// The characters of Windows-1252 bytes.
QString fromSystemText(std::string_view text);

// The Windows-1252 bytes of a text; "?" for each character that has none.
std::string toSystemText(const QString& text);

// A file name as Qt takes it.
QString fromFilePath(const std::string& path);

// A file name as the file system spells it.
std::string filePath(const QString& path);

}  // namespace brindlecor
