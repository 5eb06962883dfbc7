// `tamarquill size`: where an image's bytes go (regions, files largest first with their share, the share
// of each page that its compiled references take), what changed against an older image, and a budget
// that fails a CI step when the image outgrows it.
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "builder/command_line/command_line.h"
#include "builder/command_line/image_names.h"
#include "builder/command_line/size_budget.h"
#include "common/format/image_file_reader.h"
#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "common/format/image_size.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

namespace img = brindlecor::image;
using Json = nlohmann::ordered_json;

// An empty compare means no comparison, and an empty budget means no check.
struct SizeOptions : ShownImageOptions {
    std::string compare;
    std::optional<SizeBudget> budget;
};

cli::OptionParser sizeCommandLine(SizeOptions& out) {
    cli::OptionParser parser = showImageCommandLine(
        "size",
        "Shows where an image's bytes go: its regions against the 49152 bytes of flash, every stored "
        "file largest first with its share, and the share of each page that its compiled references "
        "take.",
        out, "name the files from these definitions",
        "name the files from this symbol file (tamarquill make --symbols); without it and "
        "--definitions, from IMAGE.symbols.json beside the image when there is one",
        "files");
    // Both options are optional; the takers refuse an empty file name for --compare and any text
    // parseBudget cannot read for --budget.
    parser
        .option("--compare", "OLD.kvb", "show what grew, shrank, appeared and disappeared since this image",
                cli::intoNonEmpty(out.compare, "a file name"))
        .option("--budget", "BYTES|PERCENT%",
                "exit with status 1 when the image is larger than this many bytes or this share of 49152",
                intoBudget(out.budget))
        .closing(
            "Exit status: 0 when the image is within its budget, 1 when it is over it or a file cannot be "
            "read, 2 on a usage error.");
    return parser;
}

// When ok is false, contents and size are default values and must not be used.
struct ReadSize {
    bool ok = false;
    img::ImageContents contents;
    img::ImageSize size;
};

// The image at path as read and sized, or not ok (said on stderr). A damaged or foreign file, which
// inspect refuses, is refused here too: its figures would be of no image.
ReadSize readSize(const std::string& path) {
    const std::optional<ShownImage> shown = readShownImage(path, "tamarquill size");
    if (!shown) return {};
    reportImageProblems(path, shown->contents, "tamarquill size");
    // Problems are printed first, and any problem at all then rejects the image, so no figures are
    // shown for it.
    if (!shown->contents.problems.empty()) return {};
    return {true, shown->contents, img::imageSize(shown->bytes, shown->contents)};
}

// A file whose hash has no entry in names keeps the name it already held.
void nameFiles(img::ImageSize& size, const Names& names) {
    for (img::SizedFile& sized : size.files)
        if (const std::string* name = names.file(sized.hash)) sized.name = *name;
}

std::string nameOf(const img::SizedFile& file) {
    // An unnamed file falls back to its hash through prefixedHex; a named one is converted from
    // Windows-1252 to UTF-8 and escaped for the terminal.
    return file.name.empty() ? prefixedHex(file.hash, 8) : escapedForTerminal(utf8FromWindows1252(file.name));
}

std::string kindOf(const img::SizedFile& file) {
    // A stored answer takes precedence over the form-handler and page flags; the protected suffix
    // can follow any kind, so a gzipped stored answer with kFilePasswordRequired becomes
    // "answer,gzip,protected".
    std::string kind = file.storedAnswer                      ? (file.gzipped ? "answer,gzip" : "answer")
                       : (file.flags & img::kFileFormHandler) ? "form"
                       : (file.flags & img::kFilePage)        ? "page"
                                                              : "file";
    if (file.flags & img::kFilePasswordRequired) kind += ",protected";
    return kind;
}

double percent(uint64_t part, uint64_t whole) {
    // A whole of zero gives 0.0 instead of a division by zero, for example the reference share of
    // an empty file.
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void printText(const std::string& path, const img::ImageSize& s) {
    // free() is signed and negative when the image exceeds its capacity, so the headline then says
    // "bytes over" instead of "bytes free".
    const long long free = s.free();
    std::printf(
        "%s: %llu bytes, %.1f %% of %zu, %s\n\n", path.c_str(), static_cast<unsigned long long>(s.total),
        percent(s.total, img::kMaxImageLength), img::kMaxImageLength,
        (free >= 0 ? std::to_string(free) + " bytes free" : std::to_string(-free) + " bytes over").c_str());
    std::printf("Regions                bytes   share\n");
    const struct {
        const char* name;
        uint64_t bytes;
    } regions[] = {{"configuration", s.configuration}, {"RAM image", s.ramImage},
                   {"object table", s.objectTable},    {"directory", s.directory},
                   {"file data", s.fileData},          {"free", static_cast<uint64_t>(std::max(0LL, free))}};
    for (const auto& r : regions)
        std::printf("  %-18s %7llu  %5.1f %%\n", r.name, static_cast<unsigned long long>(r.bytes),
                    percent(r.bytes, img::kMaxImageLength));
    std::printf("\nFiles: %zu, largest first (share of the image; references: compiled reference bytes)\n",
                s.files.size());
    std::printf("    bytes   share  references         kind                 name\n");
    for (const img::SizedFile& f : s.files) {
        char references[32] = "-";
        // & binds tighter than &&, so this reads as "page or form-handler flag set, and not a
        // stored answer"; every other file shows "-".
        if (f.flags & (img::kFilePage | img::kFileFormHandler) && !f.storedAnswer)
            std::snprintf(references, sizeof references, "%llu (%.1f %%)",
                          static_cast<unsigned long long>(f.referenceBytes),
                          percent(f.referenceBytes, f.length));
        // The file shares are of the image total, while the region shares are of the capacity.
        std::printf("  %7llu  %5.1f %%  %-18s %-20s %s\n", static_cast<unsigned long long>(f.length),
                    percent(f.length, s.total), references, kindOf(f).c_str(), nameOf(f).c_str());
    }
}

void printComparison(const std::string& oldPath, const img::ImageSize& before, const img::ImageSize& after,
                     const std::vector<img::FileChange>& changes) {
    // Both totals are converted to signed long long, so a shrink prints as a negative delta
    // instead of wrapping around.
    const long long delta = static_cast<long long>(after.total) - static_cast<long long>(before.total);
    std::printf("\nCompared with %s: %llu -> %llu bytes (%+lld)\n", oldPath.c_str(),
                static_cast<unsigned long long>(before.total), static_cast<unsigned long long>(after.total),
                delta);
    if (changes.empty()) std::printf("  no file changed\n");
    for (const img::FileChange& c : changes) {
        // A file that appeared has no before and one that disappeared has no after; the missing
        // side counts as 0 bytes, and the name comes from whichever side is present.
        const uint64_t from = c.before ? c.before->length : 0, to = c.after ? c.after->length : 0;
        std::printf("  %-12s %7llu -> %7llu  (%+lld)  %s\n", img::changeName(c.change),
                    static_cast<unsigned long long>(from), static_cast<unsigned long long>(to),
                    static_cast<long long>(to) - static_cast<long long>(from),
                    nameOf(c.after ? *c.after : *c.before).c_str());
    }
}

Json fileJson(const img::SizedFile& f, uint64_t total) {
    Json j;
    j["name"] = f.name.empty() ? Json(nullptr) : Json(utf8FromWindows1252(f.name));
    j["hash"] = f.hash;
    j["flags"] = f.flags;
    j["bytes"] = f.length;
    // Rounds the percentage to one decimal: 12.345 becomes round(123.45) / 10 = 12.3.
    j["share"] = std::round(percent(f.length, total) * 10) / 10;  // percent, to a tenth
    j["reference_bytes"] = f.referenceBytes;
    j["stored_answer"] = f.storedAnswer;
    j["gzipped"] = f.gzipped;
    return j;
}

Json sizeJson(const std::string& path, const img::ImageSize& s) {
    Json j;
    j["file"] = path;
    j["length"] = s.total;
    j["capacity"] = img::kMaxImageLength;
    // Unlike the clamped free row of the text output, this value stays signed and is negative when
    // the image is over capacity.
    j["free"] = s.free();
    j["regions"] = {{"configuration", s.configuration},
                    {"ram_image", s.ramImage},
                    {"object_table", s.objectTable},
                    {"directory", s.directory},
                    {"file_data", s.fileData}};
    j["files"] = Json::array();
    for (const img::SizedFile& f : s.files) j["files"].push_back(fileJson(f, s.total));
    return j;
}

Json comparisonJson(const std::string& oldPath, const img::ImageSize& before,
                    const std::vector<img::FileChange>& changes) {
    Json j;
    j["file"] = oldPath;
    j["length"] = before.total;
    j["changes"] = Json::array();
    for (const img::FileChange& c : changes) {
        // The same fallback as in the text output: the new side when present, otherwise the old
        // one.
        const img::SizedFile& f = c.after ? *c.after : *c.before;
        j["changes"].push_back({{"change", img::changeName(c.change)},
                                {"name", f.name.empty() ? Json(nullptr) : Json(utf8FromWindows1252(f.name))},
                                {"hash", f.hash},
                                {"before", c.before ? c.before->length : 0},
                                {"after", c.after ? c.after->length : 0}});
    }
    return j;
}

}  // namespace

int runSizeCommand(const std::vector<std::string>& args) {
    SizeOptions options;
    // Any status from parsing ends the command with that status before any file is read.
    if (const auto status = sizeCommandLine(options).parse(args)) return *status;
    ReadSize now = readSize(options.image);
    if (!now.ok) return 1;
    // The names are found for the current image and then applied to the old one too, so a matching
    // file is shown alike on both sides.
    const Names names =
        namesFor(options.definitions, options.symbols, options.image, now.contents, "tamarquill size");
    nameFiles(now.size, names);
    std::optional<ReadSize> old;
    if (!options.compare.empty()) {
        old = readSize(options.compare);
        // An unreadable comparison image fails the whole command, even without a budget.
        if (!old->ok) return 1;
        nameFiles(old->size, names);
    }
    const std::vector<img::FileChange> changes =
        old ? img::compareSizes(old->size, now.size) : std::vector<img::FileChange>{};
    std::string over;
    // The budget is judged here but reported only after the output, so its message comes last.
    if (options.budget) over = overBudget(now.size.total, *options.budget);

    if (options.json) {
        Json j = sizeJson(options.image, now.size);
        if (old) j["compare"] = comparisonJson(options.compare, old->size, changes);
        // In JSON the budget result is only a field; the over line still goes to stderr, and the
        // exit status is still 1.
        if (options.budget) j["budget"] = {{"bytes", options.budget->bytes}, {"over", !over.empty()}};
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        printText(options.image, now.size);
        if (old) printComparison(options.compare, old->size, now.size, changes);
    }
    // stdout is flushed before the budget message on stderr, so on a shared terminal the failure
    // appears after the report.
    std::fflush(stdout);
    if (!over.empty()) {
        std::fprintf(stderr, "tamarquill size: %s: %s\n", options.image.c_str(), over.c_str());
        return 1;
    }
    return 0;
}

}  // namespace brindlecor::builder
