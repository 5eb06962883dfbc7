#include "builder/files/make_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "builder/log/testing_view.h"

namespace brindlecor::builder {
namespace {

namespace fs = std::filesystem;

// Whatever way a path reaches a file that the make read, it is that file; what the make only looked for, a
// folder it listed, or another file is not.
TEST(MakeFiles, HasReadKnowsAFileByAnyPathToIt) {
    testing::ScratchDir dir;
    dir.write("defs.kvd", "; definitions");
    dir.write("site/index.htm", "<p>");
    dir.write("other.kvd", "; not read");
    fs::create_symlink("defs.kvd", dir.file("link.kvb"));
    fs::create_hard_link(dir.file("defs.kvd"), dir.file("hard.kvb"));
    MakeFiles files;
    files.readFile(dir.file("defs.kvd"), true);
    files.listedFolder(dir.file("site"), true);
    files.readFile(dir.file("missing.kvd"), false);
    const struct {
        std::string path;
        bool read;
    } cases[] = {
        {dir.file("defs.kvd"), true},   {dir.file("./site/../defs.kvd"), true},
        {dir.file("link.kvb"), true},   {dir.file("hard.kvb"), true},
        {dir.file("other.kvd"), false}, {dir.file("missing.kvd"), false},
        {dir.file("site"), false},      {dir.file("new.kvb"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(files.hasRead(c.path), c.read) << c.path;

    // Spelled from the current folder, and a read recorded after an earlier question.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(files.hasRead("defs.kvd"));
    EXPECT_FALSE(files.hasRead("site/index.htm"));
    files.readFile("site/index.htm", true);
    EXPECT_TRUE(files.hasRead(dir.file("site/index.htm")));
    fs::current_path(previous);

    // Saved anew while the make ran: another file at the same place, still the make's source.
    dir.write("saved.kvd", "; definitions, edited");
    fs::rename(dir.file("saved.kvd"), dir.file("defs.kvd"));
    EXPECT_TRUE(files.hasRead(dir.file("site/../defs.kvd")));

    files.clear();
    EXPECT_FALSE(files.hasRead(dir.file("defs.kvd")));
}

}  // namespace
}  // namespace brindlecor::builder
