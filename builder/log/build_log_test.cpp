/*
 * Checks that BuildLog writes error lines to the view's log, sets and clears the error state, and
 * asks OK/Cancel only when not silent. It also checks that a cause reaches the view as a note,
 * kept apart from the log and the box.
 */
#include "builder/log/build_log.h"

#include <gtest/gtest.h>

#include "builder/log/testing_view.h"

namespace brindlecor::builder {
namespace {

using testing::RecordingView;

TEST(BuildLog, ReportErrorLogsMarksAndAsksUnlessSilent) {
    // Each mode gets a fresh view that answers Cancel, so the non-silent case shows the view's
    // answer passing through while silent mode still returns Ok.
    for (const bool silent : {false, true}) {
        RecordingView view;
        view.answer = Answer::Cancel;
        BuildLog log(view);
        log.setSilentErrors(silent);
        log.logLine("Start");
        const Answer answer = log.reportError("Object Address", "x's Location Exceeds Available Ram");
        EXPECT_EQ(view.log, "Start\r\nObject Address Error: x's Location Exceeds Available Ram\r\n");
        EXPECT_TRUE(log.hasErrors());
        EXPECT_TRUE(view.errorState);
        if (silent) {
            EXPECT_EQ(answer, Answer::Ok);
            EXPECT_TRUE(view.questions.empty());
        } else {
            EXPECT_EQ(answer, Answer::Cancel);
            EXPECT_EQ(view.questions,
                      std::vector<std::string>{"Tamarquill Error|Object Address Error: \r\n\r\n"
                                               "x's Location Exceeds Available Ram"});
        }
        // Clearing errors resets the state and the colours but leaves the logged lines in place.
        log.clearErrors();
        EXPECT_FALSE(log.hasErrors());
        EXPECT_FALSE(view.errorState);
        EXPECT_EQ(view.log, "Start\r\nObject Address Error: x's Location Exceeds Available Ram\r\n");
    }
}

// The system's reason behind a designed message goes to the view on its own; the log line and the message box
// keep the designed text.
TEST(BuildLog, ACauseReachesTheViewBesideTheDesignedText) {
    RecordingView view;
    BuildLog log(view);
    log.reportError("$SiteFile", "File or Path out.kvb not Found", "cannot write out.kvb: Is a directory");
    // An empty cause adds no note, so only the first report appears in view.notes.
    log.reportError("$Export", "No File Given for Export Definitions", "");
    EXPECT_EQ(view.log,
              "$SiteFile Error: File or Path out.kvb not Found\r\n"
              "$Export Error: No File Given for Export Definitions\r\n");
    EXPECT_EQ(view.questions,
              (std::vector<std::string>{
                  "Tamarquill Error|$SiteFile Error: \r\n\r\nFile or Path out.kvb not Found",
                  "Tamarquill Error|$Export Error: \r\n\r\nNo File Given for Export Definitions"}));
    // The middle field is empty because no location was set, so the note carries no place.
    EXPECT_EQ(view.notes, std::vector<std::string>{"cause||cannot write out.kvb: Is a directory"});
}

}  // namespace
}  // namespace brindlecor::builder
