/*
 * Checks how a BuildLog over a ConsoleView splits output between two files. Stdout gets log lines
 * and errors as written, each ended by CR LF. Stderr gets errors, warnings and causes behind the
 * current location, with CR LF pairs joined by "; " and long echoed input cut. Each test compares
 * the whole of both files and the view's error count.
 */
#include "builder/console/console_view.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlecor::builder {
namespace {

// Flushes first so buffered writes reach the file, then rewinds, so each call returns everything
// written so far.
std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// A console view over two scratch files standing for stdout and stderr, and a silent log on it.
struct Console {
    // Members start in declaration order, so both files exist before view takes them, and view
    // exists before log is built on it.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ConsoleView view{out, err};
    BuildLog log{view};

    Console() { log.setSilentErrors(true); }
    // Files from tmpfile are removed when closed.
    ~Console() {
        std::fclose(out);
        std::fclose(err);
    }
};

TEST(ConsoleView, LogToStdoutErrorsWithTheirLocationToStderr) {
    Console console;
    auto& [out, err, view, log] = console;
    log.logLine("Beginning Make");
    log.setLocation("defs.kvd", 12);
    // With silent errors on, the report answers Ok.
    EXPECT_EQ(log.reportError("Object", "Bit variable b's location must be 0-255"), Answer::Ok);
    log.setLocation("site/i.htm", 3, 7);
    log.reportError("Bit Object", "object.bit bit must be less than 32");
    // A line of 0 gives a location of the path alone.
    log.setLocation("site/a.htm", 0);
    log.reportError("Object Processing", "No Object Found by the Name: x\r\n\r\nFile: site/a.htm");
    log.clearLocation();
    // An empty title still leaves the space before Error.
    log.reportError("", "File not Found x.kvd");
    // An error box reaches stderr only, and counts as one of the six errors.
    view.showErrorBox("Error: Hashed directory entry already exists for \\a.b\r\n\r\nPlease rename file");
    // The third argument reaches stderr only, as a note line after its error.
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
              "note: cannot write out.kvb: Is a directory\n");
    EXPECT_EQ(view.errorCount(), 6);  // a cause belongs to its error
}

// Warnings and causes go to stderr only, located as errors are, and are not counted as errors; input that a
// message echoes is cut there, and kept whole in the log.
TEST(ConsoleView, NotesStandBesideTheErrorsAndLongInputIsCutOnStderrOnly) {
    Console console;
    auto& [out, err, view, log] = console;
    log.setLocation("defs.kvd", 3, 1);
    log.warn("$devicename has 70 characters; the image keeps the first 64");
    log.reportError("", "File not Found fifo");
    log.explain("Cannot read fifo: a FIFO, not a regular file");
    log.clearLocation();
    // On stderr the CR LF becomes "; ".
    log.warn("a link to /etc/passwd\r\noutside");
    const std::string name(100000, 'z');
    log.reportError("Object Processing", "No Object Found by the Name: " + name + "\r\n\r\nFile: a.htm");

    EXPECT_EQ(contents(out),
              " Error: File not Found fifo\r\nObject Processing Error: No Object Found by the Name: " + name +
                  "\r\n\r\nFile: a.htm\r\n");
    EXPECT_EQ(contents(err),
              "defs.kvd:3:1: warning: $devicename has 70 characters; the image keeps the first 64\n"
              "defs.kvd:3:1:  Error: File not Found fifo\n"
              "defs.kvd:3:1: note: Cannot read fifo: a FIFO, not a regular file\n"
              "warning: a link to /etc/passwd; outside\n"
              "Object Processing Error: No Object Found by the Name: " +
                  std::string(80, 'z') + "... (100000 bytes); File: a.htm\n");
    // Only the two reportError calls count; warnings and notes do not.
    EXPECT_EQ(view.errorCount(), 2);
}

}  // namespace
}  // namespace brindlecor::builder
