/*
 * Builds the export text in memory and writes it in one step. exportObjects checks the format file
 * and the export name, appends the header, runs expandFormat once per object, appends the footer,
 * then writes the file atomically. expandFormat walks the format 1-based, hands each ^ to
 * parseReference, and lets placeholderValue turn the word into one field of the object. The
 * optional MakeFiles is told of every template read and of the file written, and its writeOutputs
 * flag can stop the write after the text is built.
 */
#include "builder/definitions/object_export.h"

#include <type_traits>
#include <variant>

#include "builder/definitions/scanner.h"
#include "builder/files/make_outputs.h"
#include "builder/files/source_paths.h"
#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "common/system/atomic_file.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

// Header and footer are optional: one that is not named or not there is left out without a word. One that
// is there but cannot be taken (a folder, a FIFO, a file too big to be meant) is reported and left out.
void copyFileInto(const std::string& path, std::string& out, BuildLog& log, MakeFiles* files) {
    if (path.empty()) return;
    FileRead read = readSourceFile(path);
    if (files) files->readFile(path, read.content.has_value());
    if (read.tooBig) {
        log.reportError("$Export", "File " + tooBigText(path, read.size));
    } else if (!read.content && !read.missing) {
        log.reportError("$Export", cannotReadText(path, read));
    }
    if (read.content) out += *read.content;
}

std::string defaultText(const InitialValue& initial) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The string $none$ stands for no default, so an object declared with it shows an
                // empty default field.
                return v == "$none$" ? std::string() : v;
            } else {
                // Every other alternative is numeric and is printed in decimal.
                return decimal(v);
            }
        },
        initial);
}

std::string directionName(uint8_t direction) {
    if (direction == image::kInputOnly) return "input";
    if (direction == image::kOutputOnly) return "output";
    // Every direction code other than the two one-way ones reads as bidirectional.
    return "bidirectional";
}

}  // namespace

std::string placeholderValue(const ObjectRecord& object, const std::string& word, char modifier,
                             const std::string& argument) {
    if (word == "name") return object.name;
    if (word == "address") return hex4(object.address);
    if (word == "type") return image::typeName(object.typeCode);
    if (word == "default") return defaultText(object.initial);
    if (word == "secure") return object.secured != 0 ? "secured" : "";
    if (word == "direction") return directionName(object.direction);
    if (word == "size") return decimal(object.size);
    if (word == "hash") return decimal(object.hash);
    // The match is exact, which works because parseReference lowers the name. An unknown word with
    // no modifier gains the modifier ' ', so ^unknown^ gives "unknown ".
    return word + modifier + argument;
}

void expandFormat(const std::string& format, const ObjectRecord& object, std::string& out) {
    const auto length = static_cast<int32_t>(format.size());
    // i is 1-based to match the position parseReference takes and returns.
    int32_t i = 1;
    while (i <= length) {
        const char ch = format[i - 1];
        if (ch != '^') {
            out += ch;
            ++i;
        } else if (i < length && format[i] == '^') {
            out += '^';
            i += 2;
        } else {
            const Reference ref = parseReference(format, i);
            // parseReference leaves i on the closing ^ or on the last character it took, so this
            // steps past it. For "^name,x" i lands on the e, and the comma is then written as
            // text.
            ++i;
            out += placeholderValue(object, ref.name, ref.modifier, ref.argument);
        }
    }
}

void exportObjects(BuildSettings& settings, const std::vector<ObjectRecord>& objects, BuildLog& log,
                   MakeFiles* files) {
    // Logged before any check, so an export with no file named still logs this line with an empty
    // name.
    log.logLine("Exporting Variables to File: " + settings.exportFile);
    if (settings.formatFile.empty()) {
        log.reportError("$Export", "No File Given for Export Definitions");
        return;
    }
    const FileRead formatRead = readSourceFile(settings.formatFile);
    if (files) files->readFile(settings.formatFile, formatRead.content.has_value());
    if (formatRead.tooBig) {
        log.reportError("$Export", "File " + tooBigText(settings.formatFile, formatRead.size));
        return;
    }
    const auto& format = formatRead.content;
    if (!format) {
        // It was there when $exportformatfile named it; it has gone or become unreadable since.
        log.reportError("$Export", "File " + settings.formatFile + " Not Found");
        if (!formatRead.missing) log.explain(cannotReadText(settings.formatFile, formatRead));
        return;
    }
    // The export name is checked only after the format file has been read.
    if (settings.exportFile.empty()) {
        log.reportError("$Export", "No $ExportFile filename, Can not Export");
        return;
    }
    // The whole text is built before anything is written, so every failed check above returns with
    // any earlier export untouched.
    std::string out;
    copyFileInto(settings.exportHeaderFile, out, log, files);
    for (const ObjectRecord& object : objects) expandFormat(*format, object, out);
    copyFileInto(settings.exportFooterFile, out, log, files);
    // With writeOutputs off, the templates are still read and recorded, but the export file is
    // neither checked nor written.
    if (files && !files->writeOutputs) return;
    const std::string& path = settings.exportFile;
    switch (outputRefusal(path, files)) {
        case OutputRefusal::NulCharacter:
            log.reportError("$Export", "File " + shownPath(path) + " holds a NUL Character, Can not Export");
            return;
        case OutputRefusal::SourceFile:
            log.reportError("$Export", "File " + path + " is read by this Make, Can not Export");
            return;
        case OutputRefusal::None:
            break;
    }
    // Recorded before the write is tried, so the file counts as written even when the write fails.
    if (files) files->wroteFile(path);
    std::error_code reason;
    // The atomic write replaces the whole file, so no tail of a longer earlier export survives.
    if (!writeFileAtomically(path, out, reason))
        log.reportError("$Export", "Can not write File " + path, writeFailureCause(path, reason));
}

}  // namespace brindlecor::builder
