/*
 * Turns progress text and error reports into CR LF-ended log lines, and passes them, the error
 * state and notes to the BuildView. Once setLocation has been called, each error and note carries
 * that statement's place until clearLocation.
 */
#include "builder/log/build_log.h"

namespace brindlecor::builder {

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

void BuildLog::logLine(std::string_view text) {
    std::string line(text);
    line += kCrLf;
    view_.appendLog(line);
}

void BuildLog::append(std::string_view text) {
    view_.appendLog(text);
}

void BuildLog::clearLog() {
    view_.clearLog();
}

Answer BuildLog::reportError(std::string_view title, std::string_view text) {
    return reportError(title, text, {});
}

Answer BuildLog::reportError(std::string_view title, std::string_view text, std::string_view cause) {
    markError();
    std::string line(title);
    line += " Error: ";
    line += text;
    line += kCrLf;
    view_.appendLog(line);
    // The view gets the location only while one is set, otherwise null.
    view_.errorReported(title, text, hasLocation_ ? &location_ : nullptr);
    if (!cause.empty()) explain(cause);
    // In silent mode no box is asked and the answer is always Ok.
    if (silent_) return Answer::Ok;
    std::string message(title);
    // The box puts a blank line between the heading and the text, unlike the one-line log entry.
    message += " Error: \r\n\r\n";
    message += text;
    return view_.askOkCancel("Tamarquill Error", message);
}

void BuildLog::warn(std::string_view text) {
    view_.noteReported(NoteKind::Warning, text, hasLocation_ ? &location_ : nullptr);
}

void BuildLog::explain(std::string_view cause) {
    view_.noteReported(NoteKind::Cause, cause, hasLocation_ ? &location_ : nullptr);
}

void BuildLog::markError() {
    hasErrors_ = true;
    view_.showErrorState(true);
}

void BuildLog::clearErrors() {
    hasErrors_ = false;
    view_.showErrorState(false);
}

// Set for every statement compiled: the file's name keeps its storage from one statement to the next.
void BuildLog::setLocation(std::string_view file, int line, int column) {
    location_.file.assign(file);
    location_.line = line;
    location_.column = column;
    hasLocation_ = true;
}

}  // namespace brindlecor::builder
