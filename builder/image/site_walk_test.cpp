/*
 * Tests the site walk through full makes on scratch sites. The tests cover which files become
 * directory records and with what flags and lengths, and where their bytes land in the image. They
 * also cover what the make records as read and written, and how hash clashes, a missing root,
 * unreadable or oversized files and a linked folder loop are reported. Further tests show how
 * cancelling at a page's error ends its folder, and how the path helpers behave on their own.
 */
#include "builder/image/site_walk.h"

#include <gtest/gtest.h>

#include "builder/base/source_paths.h"
#include "builder/image/make_fixture.h"
#include "builder/image/site_paths.h"
#include "common/image_layout.h"

namespace brindlecor::builder {
namespace {

using namespace testing;

// "site path:flags:length" per directory record, in image order.
std::vector<std::string> recordsOf(const MakeFixture& f, const std::vector<std::string>& paths) {
    // Names each record by which given path hashes to its hash, "?" when none does; if several
    // match, the last one in the list wins.
    std::vector<std::string> out;
    for (const DirectoryRecord& r : f.maker.directory()) {
        std::string name = "?";
        for (const std::string& p : paths)
            if (calcHASH(p) == r.hash) name = p;
        out.push_back(name + ":" + std::to_string(r.flags) + ":" + std::to_string(r.length));
    }
    return out;
}

TEST(SiteWalk, OrderFlagsAndSkippedFiles) {
    MakeFixture f;
    f.objects = {objectRecord("t", image::kTypeByte, 1, 0)};
    f.site("index.htm", "^t^");
    f.site("logo.gif", "GIF");
    f.site("form.kvi", "ok");
    f.site("a.kvd", "x");
    f.site("b.KVB", "x");
    f.site("B.txt", "");
    f.site("old.kvb/inner.htm", "x");
    f.site("sub/passwordrequired", "");
    f.site("sub/index.htm", "x");
    f.site("sub/deeper/X.Htm", "x");
    f.make();
    const std::vector<std::string> paths = {
        "index.htm",     "logo.gif",         "form.kvi",         "b.txt",
        "sub/index.htm", "sub/deeper/x.htm", "passwordrequired", "sub/passwordrequired"};
    // a.kvd, b.KVB, everything under old.kvb and the passwordrequired file are not stored, and
    // B.txt is stored as b.txt. index.htm's three source bytes are stored as five, and
    // sub/index.htm, the page under passwordrequired, gets other flags than index.htm.
    EXPECT_EQ(recordsOf(f, paths),
              (std::vector<std::string>{"b.txt:0:0", "form.kvi:16:2", "index.htm:64:5", "logo.gif:0:3",
                                        "sub/deeper/x.htm:64:1", "sub/index.htm:72:1"}));
    EXPECT_TRUE(f.view.errors.empty());

    // Entries point at their own bytes, back to back.
    const std::string image = f.image();
    // The data begins right after the last entry; the checks below read each entry's 16-bit
    // little-endian data address from its bytes 4 and 5.
    const uint32_t dataStart = 0x4508 + 8 * 7;
    EXPECT_EQ(at(image, 0x4510 + 4) | at(image, 0x4510 + 5) << 8, dataStart);
    // This entry's data starts two bytes on, right after form.kvi's "ok".
    EXPECT_EQ(at(image, 0x4518 + 4) | at(image, 0x4518 + 5) << 8, dataStart + 2);
    // The first seven data bytes are form.kvi's two bytes and then index.htm's five stored bytes;
    // the empty b.txt takes none.
    EXPECT_EQ(image.substr(dataStart - 0x4000, 7), "ok" + bytesOf({0x5E, 0x83, 0x00, 0x00, 0x98}));
}

// The make's record of what it read: every folder listed and every file stored, skipped files not; the
// directory records keep the site path they were hashed under.
TEST(SiteWalk, RecordsTheFoldersAndFilesItReads) {
    MakeFixture f;
    f.site("index.htm", "x");
    f.site("a.kvd", "x");
    f.site("sub/passwordrequired", "");
    f.site("sub/Logo.gif", "x");
    f.make();
    std::vector<std::string> reads;
    for (const MakeFiles::Read& r : f.maker.files().reads())
        reads.push_back((r.kind == MakeFiles::Kind::Folder ? "folder " : "file ") + r.path);
    EXPECT_EQ(reads, (std::vector<std::string>{
                         "folder " + f.dir.file("site"), "file " + f.dir.file("site/index.htm"),
                         "folder " + f.dir.file("site/sub"), "file " + f.dir.file("site/sub/Logo.gif")}));
    EXPECT_EQ(f.maker.files().writes(), std::vector<std::string>{f.dir.file("out.kvb")});
    ASSERT_EQ(f.maker.directory().size(), 2u);
    // The record holds the lowercased site path, while the read list above keeps the file's own
    // case.
    EXPECT_EQ(f.maker.directory()[1].sitePath, "sub/logo.gif");
}

TEST(SiteWalk, ParsedExtensionsAndSitePathHash) {
    MakeFixture f;
    // With kvi among the parsed page types, form.kvi's flags become 0x50 instead of the 16 it got
    // in the first test.
    f.maker.settings().pageTypes.push_back("kvi");
    f.site("form.kvi", "x");
    f.site("Images/Logo.GIF", "x");
    f.make();
    ASSERT_EQ(f.maker.directory().size(), 2u);
    // The image file comes first, hashed under its lowercased site path.
    EXPECT_EQ(f.maker.directory()[0].hash, static_cast<int32_t>(0x0EEA5AFE));  // images/logo.gif
    EXPECT_EQ(f.maker.directory()[1].flags, 0x50);
}

TEST(SiteWalk, HashClashShowsItsBoxAndEndsTheWalk) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::string box;
        size_t stored;
    } cases[] = {
        {"file like an object", {"a.b", "c.txt"}, "a.b", 0},
        {"file like an earlier file", {"x.htm", "x_htm", "zz"}, "x_htm", 1},
        {"clash in a subdirectory", {"d/x.htm", "d/x_htm", "e.txt"}, "x_htm", 1},
    };
    // Each case's box file clashes with a name already taken: "a.b" with the object a_b, and
    // "x_htm" with x.htm. stored counts the records kept before the walk ended, so later files
    // such as c.txt, zz or e.txt are never stored.
    for (const auto& c : cases) {
        MakeFixture f;
        f.objects = {objectRecord("a_b", image::kTypeByte, 1, 0)};
        for (const auto& file : c.files) f.site(file, "x");
        f.make();
        EXPECT_EQ(f.view.boxes,
                  std::vector<std::string>{"Error: Hashed directory entry already exists for \\" + c.box +
                                           "\r\n\r\nPlease rename file"})
            << c.name;
        EXPECT_EQ(f.maker.directory().size(), c.stored) << c.name;
        EXPECT_TRUE(f.maker.log().hasErrors()) << c.name;
        EXPECT_TRUE(f.view.errors.empty()) << c.name;
        // The clash appears only in the box, not in the error list or the log text, yet the log
        // counts an error and the image is still written.
        EXPECT_EQ(f.view.log.find("rename"), std::string::npos) << c.name;
        EXPECT_TRUE(f.imageExists()) << c.name;
    }
}

TEST(SiteWalk, MissingRootAndUnreadableFilesAreReportedAndTheRestStored) {
    MakeFixture missing;
    missing.maker.settings().siteRoot = missing.dir.file("nowhere");
    missing.make();
    // A missing root gives one error, and an image is still written.
    EXPECT_EQ(missing.view.errors,
              std::vector<std::string>{"Invalid Path|Path " + missing.dir.file("nowhere") + " Not Found"});
    EXPECT_TRUE(missing.imageExists());

    MakeFixture dangling;
    dangling.site("a.txt", "a");
    // A link to a file that does not exist cannot be read; the walk reports it and goes on to
    // c.txt.
    std::filesystem::create_symlink(dangling.dir.file("gone"), dangling.dir.file("site/b.txt"));
    dangling.site("c.txt", "c");
    dangling.make();
    EXPECT_EQ(dangling.view.errors,
              std::vector<std::string>{"Site File|Cannot read " + dangling.dir.file("site") + "/b.txt"});
    EXPECT_EQ(recordsOf(dangling, {"a.txt", "c.txt"}), (std::vector<std::string>{"a.txt:0:1", "c.txt:0:1"}));
}

TEST(SiteWalk, FilesThatCanNeverFitAreRefusedByTheirSize) {
    MakeFixture f;
    f.site("a.txt", "a");
    std::filesystem::resize_file(f.dir.file("site/a.txt"), 0);
    f.site("big.htm", "");
    // One byte over kMaxSourceFileBytes is refused by its size, and the message gives both sizes;
    // the emptied a.txt is still stored with length 0.
    std::filesystem::resize_file(f.dir.file("site/big.htm"), kMaxSourceFileBytes + 1);
    f.site("c.txt", "c");
    f.make();
    EXPECT_EQ(f.view.errors,
              std::vector<std::string>{"Site File|" + f.dir.file("site") +
                                       "/big.htm is too big: 16777217 bytes (at most 16777216)"});
    EXPECT_EQ(recordsOf(f, {"a.txt", "c.txt"}), (std::vector<std::string>{"a.txt:0:0", "c.txt:0:1"}));
}

TEST(SiteWalk, DirectoryLinkLoopIsWalkedOnce) {
    MakeFixture f;
    f.site("sub/a.txt", "a");
    // This link from sub back to the site root would repeat sub forever; sub/a.txt must still be
    // stored exactly once.
    std::filesystem::create_directory_symlink("..", f.dir.file("site/sub/up"));
    f.make();
    EXPECT_EQ(recordsOf(f, {"sub/a.txt"}), std::vector<std::string>{"sub/a.txt:0:1"});
}

TEST(SiteWalk, CancelEndsTheDirectoryKeepingThePageBytes) {
    MakeFixture f;
    f.maker.log().setSilentErrors(false);
    // Errors are shown again, and the answer to the unknown ^nosuch^ reference is Cancel.
    f.view.answer = Answer::Cancel;
    f.site("d/a.htm", "xx^nosuch^yy");
    f.site("d/b.txt", "b");
    f.site("e.txt", "e");
    f.make();
    // Cancel ends folder d after a.htm, so d/b.txt is not stored, but e.txt in the root still is.
    EXPECT_EQ(recordsOf(f, {"d/a.htm", "d/b.txt", "e.txt"}),
              (std::vector<std::string>{"d/a.htm:64:2", "e.txt:0:1"}));
    const std::string image = f.image();
    // a.htm keeps the two bytes before the bad reference, and e.txt's byte follows them.
    EXPECT_EQ(image.substr(image.size() - 3), "xxe");
}

TEST(SiteWalk, PathHelpers) {
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {{"index.htm", "htm"}, {"a.b.GIF", "GIF"}, {"noext", ""},
                 {"dir.x/file", ""},   {"c:.x\\y", ""},    {"trailing.", ""}};
    for (const auto& c : cases) EXPECT_EQ(fileExtension(c.name), c.extension) << c.name;
    EXPECT_EQ(stripTrailingBackslash("site/"), "site");
    EXPECT_EQ(stripTrailingBackslash("site\\"), "site");
    EXPECT_EQ(stripTrailingBackslash("site"), "site");
    EXPECT_EQ(nextCharAfter("ab", 1), "b");
    // nextCharAfter gives the one character at the index, or "" when the index is at the end.
    EXPECT_EQ(nextCharAfter("ab", 2), "");
}

}  // namespace
}  // namespace brindlecor::builder
