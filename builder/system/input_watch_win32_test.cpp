// The watch on Windows: plans name folders with their drive, and the watcher reports what changes in them.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "builder/log/testing_view.h"
#include "builder/system/input_watch.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor::builder {
namespace {

// Paths go in with backslashes and a drive, yet the plan is queried with forward slashes, so the
// lookups only match if the stored keys take the "C:/p" form.
TEST(WindowsWatch, APlanNamesFoldersWithTheirDrive) {
    MakeFiles files;
    files.readFile("C:\\p\\defs.kvd", true);
    files.listedFolder("C:\\p\\site\\", true);
    files.wroteFile("C:\\p\\out.kvb");
    const WatchPlan plan = planWatch(files);
    EXPECT_TRUE(plan.matters("C:/p", "defs.kvd"));
    EXPECT_TRUE(plan.matters("C:/p/site", "new.htm"));
    EXPECT_FALSE(plan.matters("C:/p", "out.kvb"));
    EXPECT_FALSE(plan.matters("C:/p", "out.kvb.0badf00d.part"));
    // Only C:/p and C:/p/site: writing out.kvb adds no folder.
    EXPECT_EQ(plan.folders.size(), 2u);
}

// Waits for the watcher's events until one satisfies seen; the wait itself is the watcher's, bounded.
template <typename Seen>
bool eventArrives(FolderWatcher& watcher, Seen seen) {
    // Five seconds in all, in waits of at most a second each, so a slow notification still passes
    // while a missing one ends the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        std::string error;
        // Quiet and Stop just go round again, and events that do not match are read and dropped.
        if (watcher.wait(1000, error) != FolderWatcher::Wake::Changes) continue;
        for (const FolderWatcher::Event& event : watcher.read())
            if (seen(event)) return true;
    }
    return false;
}

TEST(WindowsWatch, TheWatcherSeesFilesAndFoldersAppearInAWatchedFolder) {
    testing::ScratchDir dir;
    const std::string folder = absolutePath(dir.path());
    FolderWatcher watcher;
    ASSERT_EQ(watcher.error(), "");
    WatchPlan plan;
    plan.folders[folder].everyEntry = true;
    EXPECT_TRUE(watcher.follow(plan).empty());
    std::string error;
    // Nothing has changed yet, so a wait of zero must find the port empty.
    EXPECT_EQ(watcher.wait(0, error), FolderWatcher::Wake::Quiet);

    const std::string page = "p\xC3\xA4ge.htm";
    dir.write("x", "");
    // The page is written through wideText, so the event's name must come back byte for byte after
    // its trip to wide text and back.
    std::ofstream(wideText(folder + "/" + page).c_str()) << "changed";
    // A plain file must not count as a folder that appeared.
    EXPECT_TRUE(eventArrives(watcher, [&](const FolderWatcher::Event& e) {
        return e.folder == folder && e.name == page && !e.overflow() && !e.folderAppeared();
    }));
    CreateDirectoryW(wideText(folder + "/images").c_str(), nullptr);
    EXPECT_TRUE(eventArrives(watcher, [&](const FolderWatcher::Event& e) {
        return e.folder == folder && e.name == "images" && e.folderAppeared();
    }));
    // Removes what the test made directly, folder before the page it does not contain.
    RemoveDirectoryW(wideText(folder + "/images").c_str());
    DeleteFileW(wideText(folder + "/" + page).c_str());
}

}  // namespace
}  // namespace brindlecor::builder
