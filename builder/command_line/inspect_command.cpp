// `tamarquill inspect`: what an image holds (configuration, object table, site directory, file data) as text
// or as one JSON document, with names from the definitions or a symbol file when one is given, or one stored
// page with its compiled references written back as reference text.
#include <cstdarg>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "builder/command_line/command_line.h"
#include "builder/command_line/image_names.h"
#include "common/format/image_file_reader.h"
#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "common/format/name_hash.h"
#include "common/format/page_codes.h"
#include "common/format/page_listing.h"
#include "common/text/ip_text.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

namespace img = brindlecor::image;
using Json = nlohmann::ordered_json;

// hasPage lets an empty --page count as given; inspectPage then shows the default document.
struct InspectOptions : ShownImageOptions {
    std::string page;
    bool hasPage = false;
};

cli::OptionParser inspectCommandLine(InspectOptions& out) {
    cli::OptionParser parser = showImageCommandLine(
        "inspect",
        "Shows what an image holds: its configuration, object table, site directory and file data, or "
        "one stored page with its references written back. A damaged or foreign file is reported with "
        "what is wrong and where.",
        out, "name the objects and files from these definitions",
        "name the objects and files from this symbol file (tamarquill make --symbols); entries that "
        "disagree with the image are reported and left unnamed. Without it and --definitions, "
        "IMAGE.symbols.json beside the image names them when there is one",
        "objects");
    parser
        .option("--page", "PATH", "show this stored page with its page codes written back as references",
                [&out](const std::string&, const std::string& value) -> std::optional<std::string> {
                    out.page = value;
                    out.hasPage = true;
                    return std::nullopt;
                })
        .closing(
            "Exit status: 0 when the image is as the builder writes them, 1 when a problem was found, the "
            "file cannot be read, the definitions had errors, the symbol file cannot be read or disagrees "
            "with the image, or --page names no file, 2 on a usage error.");
    return parser;
}

// Four digits by default, as for addresses; hashes ask for 8.
std::string hex(uint32_t value, int digits = 4) {
    return prefixedHex(value, digits);
}

// Text for a terminal: Windows-1252 shown as UTF-8, control characters as \xNN (the unassigned bytes,
// which are C1 controls once shown, too), a backslash or a quote after a backslash.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return escapedForTerminal(utf8FromWindows1252(out));
}

std::string quoted(const std::string& text) {
    return "\"" + escaped(text) + "\"";
}

// One line of a table, without the blanks its last column leaves.
void printRow(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printRow(const char* format, ...) {
    // vsnprintf cuts a row longer than 511 characters and always terminates it.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::string text(line);
    // Trims trailing blanks, such as the padding and the empty name column when no names were
    // given; for a line of blanks only, find_last_not_of gives npos, npos + 1 wraps to 0, and the
    // line becomes empty.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
}

// Joined with commas in the order page, form, protected: page plus protected gives
// "page,protected", and no flag at all gives "-".
std::string flagWords(uint8_t flags) {
    std::string words;
    auto add = [&](const char* word) { words += words.empty() ? word : std::string(",") + word; };
    if (flags & img::kFilePage) add("page");
    if (flags & img::kFileFormHandler) add("form");
    if (flags & img::kFilePasswordRequired) add("protected");
    return words.empty() ? "-" : words;
}

std::string ipText(const img::Configuration& c) {
    // ip[0] goes into the low byte and ip[3] into the high byte of the value that Long_to_IP
    // formats.
    return Long_to_IP(static_cast<uint32_t>(c.ip[0]) | (static_cast<uint32_t>(c.ip[1]) << 8) |
                      (static_cast<uint32_t>(c.ip[2]) << 16) | (static_cast<uint32_t>(c.ip[3]) << 24));
}

const char* onOff(bool on) {
    return on ? "on" : "off";
}
const char* setOrNot(bool set) {
    return set ? "set" : "not set";
}

// Each section is printed only when the reader found it; the object and directory sections are
// also printed, even when empty, once a terminator was found.
void printText(const std::string& path, const img::ImageContents& c, const Names& names) {
    // bytesLeft can be negative for an image past the limit; it is shown here as 0, while the JSON
    // keeps the signed value.
    std::printf("%s: %zu bytes, %lld bytes left of %zu\n", path.c_str(), c.length,
                std::max(0LL, c.bytesLeft()), img::kMaxImageLength);
    if (c.hasConfiguration) {
        const img::Configuration& k = c.configuration;
        std::printf("\nConfiguration\n");
        std::printf("  device name        %s\n", quoted(k.deviceName).c_str());
        std::printf("  IP address         %s\n", ipText(k).c_str());
        std::printf("  DHCP               %s\n", onOff(k.dhcp == img::kFlagOn));
        std::printf("  serial handshake   %s\n", onOff(k.serialHandshake == img::kFlagOn));
        // Post IRQ reads "on" when the stored flag equals kFlagOff, the opposite test to DHCP and
        // handshake; JSON's post_irq uses the same test.
        std::printf("  post IRQ           %s, mask %s\n", onOff(k.postIrq == img::kFlagOff),
                    hex(k.postIrqMask, 2).c_str());
        std::printf("  port P1            %s\n", hex(k.portInit, 2).c_str());
        std::printf("  download password  %s\n", setOrNot(k.downloadPasswordSet));
        std::printf("  site password      %s\n", setOrNot(k.sitePasswordSet));
        std::printf("  access password    %s\n", setOrNot(k.accessCredentialSet));
        std::printf("  master password    %s\n", setOrNot(k.masterCredentialSet));
    }
    if (!c.objects.empty() || c.terminatorAt) {
        std::printf("\nObjects: %zu at 0x4500\n", c.objects.size());
        if (!c.objects.empty())
            printRow("  entry   hash        address  size  type     direction  secured  %s",
                     names.given ? "name" : "");
        for (const img::ObjectEntry& o : c.objects) {
            const std::string* name = names.object(o.entry.hash);
            printRow("  %s  %s  %s   %-4u  %-7s  %-9s  %-7s  %s", hex(o.at).c_str(),
                     hex(o.entry.hash, 8).c_str(), hex(o.entry.address).c_str(), o.entry.size,
                     img::typeName(o.entry.flags & img::kObjectTypeMask),
                     (o.entry.flags & img::kObjectOutputOnly) ? "out only" : "in/out",
                     (o.entry.flags & img::kObjectSecure) ? "yes" : "no",
                     names.given ? (name ? escaped(*name).c_str() : "?") : "");
        }
    }
    if (!c.files.empty() || c.terminatorAt) {
        std::printf("\nSite directory: %zu files", c.files.size());
        if (c.terminatorAt) std::printf(", data from %s", hex(c.dataStart).c_str());
        std::printf("\n");
        if (!c.files.empty())
            printRow("  entry   hash        address  offset  length  flags              %s",
                     names.given ? "path" : "");
        for (const img::FileEntry& f : c.files) {
            const std::string* path = names.file(f.entry.hash);
            // The offset into the file data area is signed, so an entry that points below
            // dataStart shows a negative offset instead of wrapping.
            const long long offset = static_cast<long long>(f.entry.address) - c.dataStart;
            printRow("  %s  %s  %s   %-6lld  %-6u  %-17s  %s", hex(f.at).c_str(),
                     hex(f.entry.hash, 8).c_str(), hex(f.entry.address).c_str(), offset, f.length,
                     flagWords(f.entry.flags).c_str(),
                     names.given ? (path ? escaped(*path).c_str() : "?") : "");
        }
    }
    // The data range runs from dataStart to the last byte of the image, where the length is capped
    // at kMaxImageLength.
    if (c.terminatorAt)
        std::printf(
            "\nFile data: %zu bytes, %s-%s\n", c.fileDataSize(), hex(c.dataStart).c_str(),
            hex(img::kImageBase + static_cast<uint32_t>(std::min<size_t>(c.length, img::kMaxImageLength)) - 1)
                .c_str());
}

// Where names were given, what they call an entry, under key: null for an entry they do not name.
void addName(Json& entry, const char* key, const Names& names, const std::string* name) {
    // With no names, no key is added; with names, an entry that has none gets null, so scripts can
    // tell "unnamed" apart from "names not asked for".
    if (names.given) entry[key] = name ? Json(utf8FromWindows1252(*name)) : Json(nullptr);
}

Json objectJson(const img::ObjectEntry& o, const Names& names) {
    // ordered_json keeps the keys in the order they are written here.
    Json j = {{"entry", o.at},
              {"hash", o.entry.hash},
              {"address", o.entry.address},
              {"size", o.entry.size},
              {"flags", o.entry.flags},
              {"type", img::typeName(o.entry.flags & img::kObjectTypeMask)},
              {"type_code", o.entry.flags & img::kObjectTypeMask},
              {"output_only", (o.entry.flags & img::kObjectOutputOnly) != 0},
              {"secured", (o.entry.flags & img::kObjectSecure) != 0}};
    addName(j, "name", names, names.object(o.entry.hash));
    return j;
}

Json fileJson(const img::FileEntry& f, const img::ImageContents& c, const Names& names) {
    Json j = {{"entry", f.at},
              {"hash", f.entry.hash},
              {"address", f.entry.address},
              {"offset", static_cast<long long>(f.entry.address) - c.dataStart},
              {"length", f.length},
              {"flags", f.entry.flags},
              {"page", (f.entry.flags & img::kFilePage) != 0},
              {"form", (f.entry.flags & img::kFileFormHandler) != 0},
              {"protected", (f.entry.flags & img::kFilePasswordRequired) != 0}};
    addName(j, "path", names, names.file(f.entry.hash));
    return j;
}

// The same content as printText, except that missing parts are null instead of left out and
// bytes_left stays signed.
Json jsonOf(const std::string& path, const img::ImageContents& c, const Names& names) {
    Json doc;
    doc["file"] = utf8FromWindows1252(path);
    doc["length"] = c.length;
    doc["bytes_left"] = c.bytesLeft();
    if (c.hasConfiguration) {
        const img::Configuration& k = c.configuration;
        doc["configuration"] = {
            {"device_name", utf8FromWindows1252(k.deviceName)},
            {"ip_address", ipText(k)},
            {"dhcp", k.dhcp == img::kFlagOn},
            {"serial_handshake", k.serialHandshake == img::kFlagOn},
            {"post_irq", k.postIrq == img::kFlagOff},
            {"post_irq_mask", k.postIrqMask},
            {"port_p1", k.portInit},
            {"download_password_set", k.downloadPasswordSet},
            {"site_password_set", k.sitePasswordSet},
            {"access_password_set", k.accessCredentialSet},
            {"master_password_set", k.masterCredentialSet},
        };
    } else {
        doc["configuration"] = nullptr;
    }
    doc["objects"] = Json::array();
    for (const img::ObjectEntry& o : c.objects) doc["objects"].push_back(objectJson(o, names));
    doc["files"] = Json::array();
    for (const img::FileEntry& f : c.files) doc["files"].push_back(fileJson(f, c, names));
    if (c.terminatorAt) {
        doc["terminator"] = {{"entry", *c.terminatorAt}, {"end_address", c.endAddress}};
        doc["file_data"] = {{"start", c.dataStart}, {"size", c.fileDataSize()}};
    } else {
        doc["terminator"] = nullptr;
        doc["file_data"] = nullptr;
    }
    Json problems = Json::array();
    for (const img::Problem& p : c.problems) problems.push_back({{"address", p.address}, {"text", p.text}});
    doc["problems"] = std::move(problems);
    return doc;
}

// The name of the object whose load code, address (and size) a reference holds: an object of the image's
// table with a name from the definitions.
ObjectNamer objectNamer(const img::ImageContents& c, const Names& names) {
    // A null namer makes listPage write no names; the returned lambda holds c and names by
    // reference, so it must not outlive them, and inspectPage uses it only during its own call.
    if (!names.given) return nullptr;
    return [&c, &names](uint8_t load, uint16_t address, uint8_t size) -> std::string {
        for (const img::ObjectEntry& o : c.objects) {
            const uint8_t type = o.entry.flags & img::kObjectTypeMask;
            // A load code matches an object of its own type at the same address: byte loads take
            // both byte and hex objects, and string output also needs an equal size. The first
            // match that has a name wins, and matches without a name are skipped.
            const bool fits =
                o.entry.address == address &&
                ((load == code::kLoadBit && type == img::kTypeBit) ||
                 (load == code::kLoadByte && (type == img::kTypeByte || type == img::kTypeHex)) ||
                 (load == code::kLoadInteger && type == img::kTypeInteger) ||
                 (load == code::kLoadLong && type == img::kTypeLong) ||
                 (load == code::kOutString && type == img::kTypeString && o.entry.size == size));
            if (!fits) continue;
            if (const std::string* name = names.object(o.entry.hash)) return *name;
        }
        return {};
    };
}

// Normalizes the path before hashing it: leading slashes are removed, an empty path becomes
// index.htm, and the path is lower-cased, so "/Docs/A.HTM" looks up the hash of "docs/a.htm".
int inspectPage(const InspectOptions& options, std::span<const uint8_t> bytes, const img::ImageContents& c,
                const Names& names) {
    std::string sitePath = options.page;
    while (!sitePath.empty() && sitePath.front() == '/') sitePath.erase(0, 1);
    if (sitePath.empty()) sitePath = "index.htm";  // as the device's default document
    sitePath = lowerCase(sitePath);
    const auto hash = static_cast<uint32_t>(calcHASH(sitePath));
    // A path whose hash names an object is refused before any file is looked up.
    for (const img::ObjectEntry& o : c.objects) {
        if (o.entry.hash == hash) {
            std::fprintf(stderr, "tamarquill inspect: %s: %s names an object, not a file\n",
                         options.image.c_str(), sitePath.c_str());
            return 1;
        }
    }
    const img::FileEntry* file = nullptr;
    for (const img::FileEntry& f : c.files)
        if (f.entry.hash == hash && !file) file = &f;
    if (!file) {
        std::fprintf(stderr, "tamarquill inspect: %s holds no file %s\n", options.image.c_str(),
                     sitePath.c_str());
        return 1;
    }
    const auto stored = img::fileBytes(bytes, *file);
    PageListing listing;
    // Pages and form handlers are listed with their references written back as text; any other
    // file is printed byte for byte.
    if (file->entry.flags & (img::kFilePage | img::kFileFormHandler)) {
        listing = listPage(stored, objectNamer(c, names));
    } else {
        listing.text.assign(stored.begin(), stored.end());  // sent as it is stored
    }
    if (options.json) {
        Json problems = Json::array();
        // Each problem keeps its offset in the stored page; in text mode only its text goes to
        // stderr below.
        for (const auto& p : listing.problems) problems.push_back({{"offset", p.offset}, {"text", p.text}});
        const Json doc = {{"file", utf8FromWindows1252(options.image)},
                          {"page", utf8FromWindows1252(sitePath)},
                          {"entry", file->at},
                          {"hash", file->entry.hash},
                          {"address", file->entry.address},
                          {"length", file->length},
                          {"flags", file->entry.flags},
                          {"references", listing.references},
                          {"listing", utf8FromWindows1252(listing.text)},
                          {"problems", problems}};
        std::printf("%s\n", doc.dump(2).c_str());
    } else {
        // Written raw with fwrite, not printf, so NUL bytes and stored bytes that are not UTF-8
        // reach stdout unchanged.
        std::fwrite(listing.text.data(), 1, listing.text.size(), stdout);
    }
    for (const auto& p : listing.problems)
        std::fprintf(stderr, "tamarquill inspect: %s: %s: %s\n", options.image.c_str(), sitePath.c_str(),
                     p.text.c_str());
    // Also 1 when the stored bytes returned differ in count from the entry's length.
    return listing.problems.empty() && stored.size() == file->length ? 0 : 1;
}

}  // namespace

int runInspectCommand(const std::vector<std::string>& args) {
    InspectOptions options;
    // A parse status, including 0 after --help, ends the command before any file is read.
    if (const auto status = inspectCommandLine(options).parse(args)) {
        return *status;
    }
    const std::optional<ShownImage> shown = readShownImage(options.image, "tamarquill inspect");
    if (!shown) return 1;
    const std::vector<uint8_t>& bytes = shown->bytes;
    const img::ImageContents& contents = shown->contents;
    const Names names =
        namesFor(options.definitions, options.symbols, options.image, contents, "tamarquill inspect");
    // Names that are incomplete start the status at 1.
    int status = names.complete ? 0 : 1;
    if (options.hasPage) {
        // In page mode the image's problems are reported before the page, and any of them raises
        // the status.
        reportImageProblems(options.image, contents, "tamarquill inspect");
        const int pageStatus = inspectPage(options, bytes, contents, names);
        // The worst of the names, page and image statuses.
        return std::max({status, pageStatus, contents.problems.empty() ? 0 : 1});
    }
    if (options.json) {
        std::printf("%s\n", jsonOf(options.image, contents, names).dump(2).c_str());
    } else {
        printText(options.image, contents, names);
    }
    // Flushed before the problems go to stderr, so on one terminal the report comes first.
    std::fflush(stdout);
    reportImageProblems(options.image, contents, "tamarquill inspect");
    // Image problems raise the status to 1 even when the names were complete.
    return contents.problems.empty() ? status : 1;
}

}  // namespace brindlecor::builder
