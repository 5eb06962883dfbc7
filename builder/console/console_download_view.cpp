/*
 * Shows a download on the console. Status texts either redraw a single progress-bar line on stderr
 * or print one line each on stdout. Every other kind of output first calls endBar, so that it
 * starts on a line of its own. barShown_ records whether the last thing written to stderr is a bar
 * line that has not been ended.
 */
#include "builder/console/console_download_view.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace brindlecor::builder {

// Removes every CR, including lone ones, not only those before an LF.
std::string withoutCarriageReturns(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

YesNoCancel askOnConsole(std::string_view title, std::string_view text, bool assumeYes) {
    std::fprintf(stderr, "%s: %s\n", std::string(title).c_str(), withoutCarriageReturns(text).c_str());
    if (assumeYes) return YesNoCancel::Yes;
    // Without a terminal on stdin there is nobody to ask, so the answer is No instead of reading
    // from a pipe.
    if (!isatty(STDIN_FILENO)) {
        std::fputs("tamarquill download: not confirmed (no terminal); --yes downloads it\n", stderr);
        return YesNoCancel::No;
    }
    std::fputs("[y]es, [n]o, [c]ancel? ", stderr);
    std::string answer;
    std::getline(std::cin, answer);
    // Only these exact spellings count; anything else, including an empty line or the end of
    // input, is Cancel.
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes") return YesNoCancel::Yes;
    if (answer == "n" || answer == "N" || answer == "no" || answer == "No") return YesNoCancel::No;
    return YesNoCancel::Cancel;
}

void ConsoleDownloadView::showDownloadStatus(std::string_view text) {
    status_ = text;
    if (bar_) {
        drawBar();
    } else {
        std::printf("%s\n", status_.c_str());
    }
}

void ConsoleDownloadView::setProgressRange(int minimum, int maximum) {
    // The bar is not redrawn here; the new range shows at the next status text.
    minimum_ = minimum;
    maximum_ = maximum;
}

YesNoCancel ConsoleDownloadView::askYesNoCancel(std::string_view title, std::string_view text) {
    endBar();
    return askOnConsole(title, text, assumeYes_);
}

void ConsoleDownloadView::showInformation(std::string_view title, std::string_view text) {
    endBar();
    std::fprintf(stderr, "%s: %s\n", std::string(title).c_str(), withoutCarriageReturns(text).c_str());
}

void ConsoleDownloadView::appendLog(std::string_view text) {
    endBar();
    ConsoleView::appendLog(text);
    std::fflush(stdout);
}

void ConsoleDownloadView::errorReported(std::string_view title, std::string_view text,
                                        const SourceLocation* where) {
    endBar();
    ConsoleView::errorReported(title, text, where);
}

void ConsoleDownloadView::showErrorBox(std::string_view text) {
    endBar();
    ConsoleView::showErrorBox(text);
}

void ConsoleDownloadView::endBar() {
    if (!barShown_) return;
    std::fputc('\n', stderr);
    barShown_ = false;
}

void ConsoleDownloadView::drawBar() {
    constexpr int width = 40;
    const int span = maximum_ - minimum_;
    // Integer division rounds down: a value of 30 in the range 0..80 gives 30 * 40 / 80 = 15
    // filled marks. An empty or reversed range draws none, and clamp keeps a value outside the
    // range within the bar.
    const int filled = span > 0 ? (value_ - minimum_) * width / span : 0;
    std::string bar(static_cast<size_t>(std::clamp(filled, 0, width)), '#');
    bar.resize(width, '.');
    // \r returns to the start of the line, and ESC[K erases what is left of a longer previous
    // line.
    std::fprintf(stderr, "\r%-12s [%s] %d/%d\033[K", status_.c_str(), bar.c_str(), value_, maximum_);
    std::fflush(stderr);
    barShown_ = true;
}

}  // namespace brindlecor::builder
