// Where a make may write its outputs (the image, the export file, the dependency file), and the words for a
// write that it refused or that failed.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "builder/files/make_files.h"

namespace brindlecor::builder {

enum class OutputRefusal {
    None,
    // The system would take the path only up to its NUL byte and write to a file the definitions never named.
    NulCharacter,
    // The path names a file this make has read: writing it would destroy one of the make's own sources.
    SourceFile,
};

// Why the make must not write an output to path, or None; without the record of reads only the path itself is
// checked.
OutputRefusal outputRefusal(const std::string& path, const MakeFiles* files);

// The path for messages, each NUL byte shown as "\0" (a path named in a definitions file holds no "\" of its
// own: it reads as "/").
std::string shownPath(std::string_view path);

// "cannot write PATH: REASON": what a failed write says beside its designed message.
std::string writeFailureCause(const std::string& path, const std::error_code& reason);

}  // namespace brindlecor::builder
