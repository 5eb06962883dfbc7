/*
 * Finds names for the hashes in an image's object table and site directory for the commands that
 * show images, and reads the image and reports its problems. namesFor picks a single source:
 * definitions compiled by an ImageMaker that writes nothing and compresses every file to nothing,
 * else a symbol file given on the command line, else the symbol file beside the image. Each source
 * fills Names maps keyed by hash. In Names, given decides whether names are shown at all, and
 * complete decides whether a fault raises the caller's exit status.
 */
#include "builder/command_line/image_names.h"

#include <cstdio>
#include <filesystem>

#include "builder/console/console_view.h"
#include "builder/image/image_maker.h"
#include "common/format/image_file_reader.h"
#include "common/text/text.h"
#include "symbol_file/json/symbol_file_reader.h"
#include "symbol_file/symbol_match.h"
#include "symbol_file/symbol_table.h"

namespace brindlecor::builder {

namespace {

// Only the walk's names are wanted, so the files' bytes need not be compressed, only to fit.
struct NothingCompressor : BodyCompressor {
    // Never fails: every file compresses to an empty string.
    std::optional<std::string> gzip(std::string_view) const override { return std::string(); }
};

// Runs a full make that writes nothing and keys each object and directory record by its hash;
// complete is false when the make logged any error, yet the names found so far are still returned.
Names namesFrom(const std::string& definitions) {
    Names names;
    names.given = true;
    ConsoleView view(nullptr, stderr);
    SystemWallClock clock;
    ImageMaker builder(view, clock);
    builder.log().setSilentErrors(true);
    builder.files().writeOutputs = false;
    static const NothingCompressor nothing;
    builder.setCompressor(nothing);
    // Every static file counts as HTTP-compressed, which together with the empty compressor lets
    // the walk reach the end of the site.
    builder.setHttpFiles({true});
    builder.make(definitions);
    names.complete = !builder.log().hasErrors();
    for (const ObjectRecord& object : builder.objects())
        names.objects.emplace(static_cast<uint32_t>(object.hash), object.name);
    for (const DirectoryRecord& record : builder.directory())
        names.files.emplace(static_cast<uint32_t>(record.hash), record.sitePath);
    return names;
}

// given: named on the command line, whose faults make the names incomplete; one found beside the image is
// used as far as it agrees, and what it cannot name is said all the same.
Names namesFromSymbols(const std::string& path, const image::ImageContents& contents, const char* command,
                       bool given) {
    Names names;
    names.given = true;
    const symbols::SymbolFileRead read = symbols::readSymbolFile(path);
    // What the file says reaches a terminal: its names and values are written escaped.
    if (!read.ok()) {
        std::fprintf(stderr, "%s: %s%s\n", command, given ? "" : "symbol file not used, names go by hashes: ",
                     escapedForTerminal(read.error).c_str());
        names.given = given;
        names.complete = !given;
        return names;
    }
    // match.objects and match.files line up index by index with contents.objects and
    // contents.files; an empty slot is an entry the file cannot name.
    const SymbolMatch match = matchSymbols(read.table, contents);
    for (const std::string& line : match.disagreements)
        std::fprintf(stderr, "%s: %s: %s\n", command, escapedForTerminal(path).c_str(),
                     escapedForTerminal(utf8FromWindows1252(line)).c_str());
    // Disagreements make the names incomplete only when the file was given on the command line;
    // for a file beside the image they are only reported.
    names.complete = match.disagreements.empty() || !given;
    for (size_t i = 0; i < match.objects.size(); ++i)
        if (match.objects[i])
            names.objects.emplace(contents.objects[i].entry.hash, read.table.objects[*match.objects[i]].name);
    for (size_t i = 0; i < match.files.size(); ++i)
        if (match.files[i])
            names.files.emplace(contents.files[i].entry.hash, read.table.files[*match.files[i]].path);
    return names;
}

}  // namespace

Names namesFor(const std::string& definitions, const std::string& symbols, const std::string& image,
               const image::ImageContents& contents, const char* command) {
    // Definitions take precedence over a symbol file; showImageCommandLine refuses both together
    // anyway.
    if (!definitions.empty()) {
        Names names = namesFrom(definitions);
        if (!names.complete)
            std::fprintf(stderr, "%s: %s has errors; names may be missing\n", command, definitions.c_str());
        return names;
    }
    if (!symbols.empty()) return namesFromSymbols(symbols, contents, command, true);
    const std::string beside = symbolFileBeside(image);
    std::error_code ec;
    // With ec, a filesystem error makes exists return false instead of throwing, so an unreadable
    // directory counts as no file beside the image.
    if (!beside.empty() && std::filesystem::exists(beside, ec))
        return namesFromSymbols(beside, contents, command, false);
    // No source: given is false, so no names are shown, and complete stays true.
    return {};
}

std::optional<ShownImage> readShownImage(const std::string& path, const char* command) {
    image::ImageFileRead file = image::readImageFile(path, image::kLargestImageFileShown);
    if (!file.ok()) {
        std::fprintf(stderr, "%s: %s\n", command, file.error.c_str());
        return std::nullopt;
    }
    ShownImage shown{std::move(file.bytes), {}};
    shown.contents = image::readImage(shown.bytes);
    return shown;
}

void reportImageProblems(const std::string& path, const image::ImageContents& contents, const char* command) {
    for (const image::Problem& p : contents.problems)
        std::fprintf(stderr, "%s: %s: %s: %s\n", command, path.c_str(), prefixedHex(p.address, 4).c_str(),
                     p.text.c_str());
}

// what is the noun in the refusal message, e.g. "objects" for inspect.
cli::OptionParser showImageCommandLine(const std::string& command, std::string description,
                                       ShownImageOptions& out, const std::string& definitionsHelp,
                                       const std::string& symbolsHelp, const std::string& what) {
    cli::OptionParser parser =
        cli::fileCommand("tamarquill", command, std::move(description), "IMAGE.kvb", "image file", out.image);
    parser.flag("--json", "one JSON document with the same content, for scripts", out.json)
        .option("--definitions", "DEFS.kvd", definitionsHelp,
                cli::intoNonEmpty(out.definitions, "a file name"))
        .option("--symbols", "FILE", symbolsHelp, cli::intoNonEmpty(out.symbols, "a file name"))
        .check([&out, what]() -> std::optional<std::string> {
            // Both options are refused together, even though namesFor would simply prefer the
            // definitions.
            if (!out.definitions.empty() && !out.symbols.empty())
                return "--definitions and --symbols both name the " + what + "; give one of them";
            return std::nullopt;
        });
    return parser;
}

}  // namespace brindlecor::builder
