/*
 * Formats build-log reports for the console. Log text goes to out raw, while each error or note
 * becomes one line on err, built by diagnosticLine or noteLine. writeLine flushes out before
 * writing, so that the two streams stay in order, and writeError counts each error before writing
 * it.
 */
#include "builder/console/console_view.h"

#include "common/text/echo_text.h"

namespace brindlecor::builder {

std::string joinedLines(std::string_view text) {
    std::string joined;
    size_t at = 0;
    // The <= lets the loop reach the end once. Empty pieces between line ends are skipped, so
    // "a\r\n\r\nb" gives "a; b".
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) {
            if (!joined.empty()) joined += "; ";
            joined.append(text.substr(at, end - at));
        }
        // Steps past one line-end character; at the end, end equals size, so at becomes size + 1
        // and the loop stops.
        at = end + 1;
    }
    return joined;
}

namespace {

// "FILE:LINE:COLUMN: " as far as the location is known, or nothing.
std::string locationPrefix(const SourceLocation* where) {
    // A location without a file gives no prefix, even when its line and column are set.
    return where && !where->file.empty() ? sourcePlace(*where) + ": " : std::string();
}

}  // namespace

std::string sourcePlace(const SourceLocation& where) {
    std::string place = where.file;
    // A column is shown only together with a line, and zero or negative numbers count as unknown.
    if (!place.empty() && where.line > 0) {
        place += ":" + std::to_string(where.line);
        if (where.column > 0) place += ":" + std::to_string(where.column);
    }
    return place;
}

std::string diagnosticLine(std::string_view title, std::string_view text, const SourceLocation* where) {
    std::string message(title);
    message += " Error: ";
    message += joinedLines(text);
    // readableDiagnostic is applied to the title and text only; the location prefix is put in
    // front unchanged.
    return locationPrefix(where) + readableDiagnostic(message);
}

std::string noteLine(NoteKind kind, std::string_view text, const SourceLocation* where) {
    const std::string_view label = kind == NoteKind::Warning ? "warning: " : "note: ";
    return locationPrefix(where) + std::string(label) + readableDiagnostic(joinedLines(text));
}

void ConsoleView::appendLog(std::string_view text) {
    if (out_) std::fwrite(text.data(), 1, text.size(), out_);
}

void ConsoleView::errorReported(std::string_view title, std::string_view text, const SourceLocation* where) {
    writeError(diagnosticLine(title, text, where));
}

void ConsoleView::showErrorBox(std::string_view text) {
    writeError(readableDiagnostic(joinedLines(text)));
}

void ConsoleView::noteReported(NoteKind kind, std::string_view text, const SourceLocation* where) {
    writeLine(noteLine(kind, text, where));
}

void ConsoleView::writeError(const std::string& line) {
    // Only errors and error boxes are counted here; notes go straight to writeLine.
    ++errors_;
    writeLine(line);
}

// One line per error or note, so that editors and scripts can take each as it comes.
void ConsoleView::writeLine(const std::string& line) {
    if (out_) std::fflush(out_);  // keep the log and the errors in order on a shared terminal
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
}

}  // namespace brindlecor::builder
