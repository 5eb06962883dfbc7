// Names for what an image holds, by hash, for the commands that show an image (inspect, size): from the
// definitions (compiled and their site walked, writing nothing) or from a make's symbol file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/format/image_reader.h"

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

// The names from the definitions when they are given, else from the symbol file when it is, else from the
// symbol file beside the image when there is one (symbolFileBeside), else none.
// Definitions are compiled and their site walked without writing anything, as a make with --http-files
// that gzips every static file to nothing, so that a site too big to store plainly (whose image was made
// with --http-files) is walked to its end; when they have errors, "COMMAND: DEFS has errors; names may be
// missing" goes to stderr. What a symbol file cannot name in the image is said on stderr after "COMMAND: ",
// by the rule the emulator follows; a file beside the image that cannot be read or disagrees is said so too,
// and only the names given on the command line make the names incomplete.
Names namesFor(const std::string& definitions, const std::string& symbols, const std::string& image,
               const image::ImageContents& contents, const char* command);

}  // namespace brindlecor::builder
