// What the commands that show an image (inspect, size) share: the image read and its problems said, and names
// for what it holds, by hash, from the definitions (compiled and their site walked, writing nothing) or from
// a make's symbol file, with the options that give them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/format/image_reader.h"
#include "option_parser/option_parser.h"

namespace brindlecor::builder {

struct ShownImage {
    std::vector<uint8_t> bytes;
    image::ImageContents contents;
};

// The image file at path read and taken apart; nothing when it cannot be read, said on stderr as
// "COMMAND: REASON".
std::optional<ShownImage> readShownImage(const std::string& path, const char* command);

// Each problem found in the image on stderr: "COMMAND: PATH: 0xADDR: TEXT".
void reportImageProblems(const std::string& path, const image::ImageContents& contents, const char* command);

// What every command that shows an image takes: the image, where the names come from, and whether to show
// it as JSON.
struct ShownImageOptions {
    std::string image;
    std::string definitions;
    std::string symbols;
    bool json = false;
};

// The parser of a command that shows an image ("inspect"): what --help says it does, the image, --json,
// and --definitions and --symbols with their help texts and the refusal of both at once, "--definitions
// and --symbols both name the WHAT; give one of them".
cli::OptionParser showImageCommandLine(const std::string& command, std::string description,
                                       ShownImageOptions& out, const std::string& definitionsHelp,
                                       const std::string& symbolsHelp, const std::string& what);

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
