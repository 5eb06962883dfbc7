// The symbol file of `tamarquill make --symbols FILE`: written after a make that wrote its image, whole or
// not at all, and never over a file the make read or wrote, nor into the site, whose next make would
// store it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "builder/image/image_maker.h"

namespace brindlecor::builder {

// Writes the symbol file of the maker's last make to path; otherOutputs are the files the command writes
// beside it (the dependency file). Returns the error, "cannot write the symbol file PATH: REASON", or
// nothing.
std::optional<std::string> writeSymbolFile(const std::string& path, const ImageMaker& maker,
                                           const std::vector<std::string>& otherOutputs = {});

}  // namespace brindlecor::builder
