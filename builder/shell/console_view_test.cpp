/*
 * Drives a ConsoleView through a BuildLog with both streams sent to temporary files, then compares
 * the log output and the error output byte for byte.
 */
#include "builder/shell/console_view.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlecor::builder {
namespace {

// Flushes and rewinds before reading, so it returns everything written so far, from the start of
// the file.
std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

TEST(ConsoleView, LogToStdoutErrorsWithTheirLocationToStderr) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    ConsoleView view(out, err);
    BuildLog log(view);
    log.setSilentErrors(true);
    log.logLine("Beginning Make");
    log.setLocation("defs.kvd", 12);
    // A reported error gives Answer::Ok here, and its FILE:LINE prefix appears on stderr only.
    EXPECT_EQ(log.reportError("Object", "Bit variable b's location must be 0-255"), Answer::Ok);
    log.setLocation("site/i.htm", 3, 7);
    log.reportError("Bit Object", "object.bit bit must be less than 32");
    log.setLocation("site/a.htm", 0);
    // On stderr, CR and LF split the text into lines, blank lines are dropped, and the rest are
    // joined with "; ".
    log.reportError("Object Processing", "No Object Found by the Name: x\r\n\r\nFile: site/a.htm");
    log.clearLocation();
    // With no location and an empty title, the line starts with " Error: ".
    log.reportError("", "File not Found x.kvd");
    // An error box goes to stderr only and never to the log, yet it is counted.
    view.showErrorBox("Error: Hashed directory entry already exists for \\a.b\r\n\r\nPlease rename file");
    // The third argument, the cause, follows its error as a separate stderr line and never reaches
    // the log.
    log.reportError("$SiteFile", "File or Path out.kvb not Found", "cannot write out.kvb: Is a directory");

    EXPECT_EQ(contents(out),
              "Beginning Make\r\n"
              "Object Error: Bit variable b's location must be 0-255\r\n"
              "Bit Object Error: object.bit bit must be less than 32\r\n"
              "Object Processing Error: No Object Found by the Name: x\r\n\r\nFile: site/a.htm\r\n"
              " Error: File not Found x.kvd\r\n"
              "$SiteFile Error: File or Path out.kvb not Found\r\n");
    EXPECT_EQ(contents(err),
              "defs.kvd:12: Object Error: Bit variable b's location must be 0-255\n"
              "site/i.htm:3:7: Bit Object Error: object.bit bit must be less than 32\n"
              "site/a.htm: Object Processing Error: No Object Found by the Name: x; File: site/a.htm\n"
              " Error: File not Found x.kvd\n"
              "Error: Hashed directory entry already exists for \\a.b; Please rename file\n"
              "$SiteFile Error: File or Path out.kvb not Found\n"
              "cannot write out.kvb: Is a directory\n");
    // Five reported errors and one error box make six; the cause line adds none.
    EXPECT_EQ(view.errorCount(), 6);  // a cause belongs to its error
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
}  // namespace brindlecor::builder
