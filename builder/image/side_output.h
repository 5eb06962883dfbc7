// Where the files a command writes beside the image (the dependency file, the symbol file) may go: never
// over a file the make read or wrote, nor into the site, whose next make would store them.
#pragma once

#include <string>
#include <vector>

#include "builder/image/image_maker.h"

namespace brindlecor::builder {

// Why a file written beside the maker's last image must not go to path, or "" when it may: "the make reads
// it", "the make writes its image there", "the make writes PATH there" (the export file, or one of
// otherOutputs, the command's other files beside the image), "it lies in the site folder SITE, whose next
// make would store it", "the path holds a NUL character".
std::string sideOutputRefusal(const std::string& path, const ImageMaker& maker,
                              const std::vector<std::string>& otherOutputs);

}  // namespace brindlecor::builder
