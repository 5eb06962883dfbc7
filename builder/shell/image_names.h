// Names for what an image holds, by hash, for the commands that show an image (inspect, size): from the
// definitions (compiled and their site walked, writing nothing) or from a make's symbol file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/image_reader.h"

namespace brindlecor::builder {

struct Names {
    bool given = false;
    bool complete = true;  // false when the definitions had errors or the symbol file disagrees
    std::map<uint32_t, std::string> objects;
    std::map<uint32_t, std::string> files;

    const std::string* object(uint32_t hash) const {
        const auto it = objects.find(hash);
        return it == objects.end() ? nullptr : &it->second;
    }
    const std::string* file(uint32_t hash) const {
        const auto it = files.find(hash);
        return it == files.end() ? nullptr : &it->second;
    }
};

// The make compiles the definitions and walks the site without writing anything. roomy: as a make with
// --http-files that gzips every static file to nothing, so that a site too big to store plainly (whose image
// was made with --http-files) is walked to its end without an error about its size.
Names namesFrom(const std::string& definitions, bool roomy = false);

// The entries of the image that the symbol file names, by the rule the emulator follows; what it cannot
// name is reported on stderr after "COMMAND: ".
Names namesFromSymbols(const std::string& path, const image::ImageContents& contents, const char* command);

}  // namespace brindlecor::builder
