/*
 * Tests the site walk through whole makes. Each test lays out files under the fixture's site
 * folder and runs the make. It then checks the directory records, the image bytes, the files the
 * make read, and the errors, warnings and message boxes it showed. recordsOf makes the directory
 * readable by hashing the candidate site paths a test names. The cases cover walk order and
 * skipped names, hash clashes, unreadable, special and oversized files, links and link loops,
 * names a browser cannot reach, page types and cancelling, then the path helpers on their own.
 */
#include "builder/site/site_walk.h"

#include <gtest/gtest.h>

#include "builder/files/source_paths.h"
#include "builder/image/make_fixture.h"
#include "builder/site/site_paths.h"
#include "common/format/image_layout.h"

namespace brindlecor::builder {
namespace {

using namespace testing;

// "site path:flags:length" per directory record, in image order.
std::vector<std::string> recordsOf(const MakeFixture& f, const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    // A record whose hash matches none of the given paths shows as "?", so a record the test did
    // not expect still shows in the comparison.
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
    // The walk goes byte-wise by name, capitals first: B.txt, a.kvd, b.KVB, form.kvi, index.htm,
    // logo.gif, old.kvb, sub. The .kvd and .kvb names, the whole old.kvb folder and the
    // passwordrequired marker are passed over, and B.txt and X.Htm are stored lower-cased. Inside
    // sub, the folder deeper comes before index.htm.
    const std::vector<std::string> paths = {
        "index.htm",     "logo.gif",         "form.kvi",         "b.txt",
        "sub/index.htm", "sub/deeper/x.htm", "passwordrequired", "sub/passwordrequired"};
    // Lengths are stored bytes: the empty B.txt gives 0, and the three source bytes of index.htm,
    // ^t^, compile to 5. sub/index.htm gets other flags than index.htm because its folder holds
    // the password marker.
    EXPECT_EQ(recordsOf(f, paths),
              (std::vector<std::string>{"b.txt:0:0", "form.kvi:16:2", "index.htm:64:5", "logo.gif:0:3",
                                        "sub/deeper/x.htm:64:1", "sub/index.htm:72:1"}));
    EXPECT_TRUE(f.view.errors.empty());

    // Entries point at their own bytes, back to back.
    const std::string image = f.image();
    // The empty b.txt takes no room in the file data, so the entry that starts at dataStart holds
    // the two bytes of form.kvi.
    const uint32_t dataStart = 0x4508 + 8 * 7;
    EXPECT_EQ(at(image, 0x4510 + 4) | at(image, 0x4510 + 5) << 8, dataStart);
    // Two more than the entry before: the length of form.kvi's "ok".
    EXPECT_EQ(at(image, 0x4518 + 4) | at(image, 0x4518 + 5) << 8, dataStart + 2);
    // Seven bytes in a row: form.kvi's two, then the five compiled bytes of index.htm, with no gap
    // between.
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
    // The image is the only file written.
    EXPECT_EQ(f.maker.files().writes(), std::vector<std::string>{f.dir.file("out.kvb")});
    ASSERT_EQ(f.maker.directory().size(), 2u);
    // The record keeps the lower-cased path it was hashed under, while the read above keeps the
    // name on disk, Logo.gif.
    EXPECT_EQ(f.maker.directory()[1].sitePath, "sub/logo.gif");
}

TEST(SiteWalk, ParsedExtensionsAndSitePathHash) {
    MakeFixture f;
    // Listing kvi as a page type changes the flags form.kvi gets: 0x50 here, against 16 in the
    // first test.
    f.maker.settings().pageTypes.push_back("kvi");
    f.site("form.kvi", "x");
    f.site("Images/Logo.GIF", "x");
    f.make();
    ASSERT_EQ(f.maker.directory().size(), 2u);
    EXPECT_EQ(f.maker.directory()[0].hash, static_cast<int32_t>(0x0EEA5AFE));  // images/logo.gif
    EXPECT_EQ(f.maker.directory()[1].flags, 0x50);
}

TEST(SiteWalk, HashClashShowsItsBoxAndEndsTheWalk) {
    // box is the name the message box shows, without its folder; stored is how many records were
    // made before the clash ended the walk.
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
    // In the first case a.b clashes with the object a_b before anything is stored. In the others
    // x.htm is stored, x_htm clashes with it, and the file after it is never reached. The test
    // expects names that differ only in '.' against '_' to clash.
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
        // The clash is logged as an error, but it reaches the user only through the box: not in
        // the error list, and not with the rename advice in the log.
        EXPECT_TRUE(f.maker.log().hasErrors()) << c.name;
        EXPECT_TRUE(f.view.errors.empty()) << c.name;
        EXPECT_EQ(f.view.log.find("rename"), std::string::npos) << c.name;
        // A clash ends the walk but still leaves an image, unlike the folder limit tested further
        // down.
        EXPECT_TRUE(f.imageExists()) << c.name;
    }
}

TEST(SiteWalk, MissingRootAndUnreadableFilesAreReportedAndTheRestStored) {
    MakeFixture missing;
    missing.maker.settings().siteRoot = missing.dir.file("nowhere");
    missing.make();
    EXPECT_EQ(missing.view.errors,
              std::vector<std::string>{"Invalid Path|Path " + missing.dir.file("nowhere") + " Not Found"});
    EXPECT_TRUE(missing.imageExists());

    MakeFixture dangling;
    dangling.site("a.txt", "a");
    // b.txt is a link to a path that was never created; reading it fails, while a.txt and c.txt on
    // either side of it are still stored.
    std::filesystem::create_symlink(dangling.dir.file("gone"), dangling.dir.file("site/b.txt"));
    dangling.site("c.txt", "c");
    dangling.make();
    EXPECT_EQ(
        dangling.view.errors,
        std::vector<std::string>{"Site File|Cannot read " + dangling.dir.file("site") +
                                 "/b.txt: a link to a missing file (" + dangling.dir.file("gone") + ")"});
    EXPECT_EQ(recordsOf(dangling, {"a.txt", "c.txt"}), (std::vector<std::string>{"a.txt:0:1", "c.txt:0:1"}));
}

TEST(SiteWalk, FilesThatCanNeverFitAreRefusedByTheirSize) {
    MakeFixture f;
    f.site("a.txt", "a");
    // a.txt is cut to nothing and is still stored, with length 0.
    std::filesystem::resize_file(f.dir.file("site/a.txt"), 0);
    f.site("big.htm", "");
    // One byte over kMaxSourceFileBytes. The walk refuses the file by its size, and the message
    // gives both that size and the limit.
    std::filesystem::resize_file(f.dir.file("site/big.htm"), kMaxSourceFileBytes + 1);
    f.site("c.txt", "c");
    f.make();
    EXPECT_EQ(f.view.errors,
              std::vector<std::string>{"Site File|" + f.dir.file("site") +
                                       "/big.htm is too big: 16777217 bytes (at most 16777216)"});
    EXPECT_EQ(recordsOf(f, {"a.txt", "c.txt"}), (std::vector<std::string>{"a.txt:0:0", "c.txt:0:1"}));
}

// Anything but a regular file or a folder is refused at once, saying what it is, and the walk goes on.
TEST(SiteWalk, SpecialFilesAreRefusedAtOnceAndTheRestStored) {
    // Opening a FIFO to read waits for a writer, so a walk that read b.txt or d.txt before
    // checking its type would hang instead of reporting it.
    const HangGuard guard;
    MakeFixture f;
    f.site("a.txt", "a");
    f.dir.fifo("site/b.txt");
    // Followed, c.txt is /dev/null and is named a character device; d.txt likewise reports the
    // FIFO it leads to outside the site.
    std::filesystem::create_symlink("/dev/null", f.dir.file("site/c.txt"));
    f.dir.fifo("elsewhere/fifo");
    std::filesystem::create_symlink(f.dir.file("elsewhere/fifo"), f.dir.file("site/d.txt"));
    f.site("e.txt", "e");
    f.make();
    const std::string site = f.dir.file("site");
    EXPECT_EQ(f.view.errors,
              (std::vector<std::string>{
                  "Site File|Cannot read " + site + "/b.txt: a FIFO, not a regular file",
                  "Site File|Cannot read " + site + "/c.txt: a character device, not a regular file",
                  "Site File|Cannot read " + site + "/d.txt: a FIFO, not a regular file"}));
    EXPECT_EQ(recordsOf(f, {"a.txt", "e.txt"}), (std::vector<std::string>{"a.txt:0:1", "e.txt:0:1"}));
    EXPECT_TRUE(f.imageExists());
}

// Links are followed; each that leads out of the site is named with where it leads, once: the links met out
// there are not. A link back to a folder being walked is named and not walked again.
TEST(SiteWalk, LinksOutOfTheSiteAndLoopsAreWarnedOf) {
    MakeFixture f;
    namespace fs = std::filesystem;
    f.site("a.txt", "a");
    f.site("sub/b.txt", "b");
    f.dir.write("outside/secret.txt", "s");
    f.dir.write("outside/folder/inner.txt", "i");
    // passwd.txt and etc lead out of the site. again.txt, reached through etc, leads out as well
    // but is not warned of. in.txt leads back inside, and up leads to the site folder itself.
    fs::create_symlink(f.dir.file("outside/secret.txt"), f.dir.file("site/passwd.txt"));
    fs::create_symlink(f.dir.file("outside/folder"), f.dir.file("site/etc"));
    fs::create_symlink("../secret.txt", f.dir.file("outside/folder/again.txt"));
    fs::create_symlink("../a.txt", f.dir.file("site/sub/in.txt"));
    fs::create_directory_symlink("..", f.dir.file("site/sub/up"));
    f.make();
    const std::string site = f.dir.file("site");
    // The notes name the canonical site folder, which differs from the fixture's path whenever
    // that path runs through a link.
    const std::string real = fs::canonical(site).string();
    const std::string outside = fs::canonical(f.dir.file("outside")).string();
    // Notes come in walk order: etc, then passwd.txt, then sub/up.
    EXPECT_EQ(f.view.notes,
              (std::vector<std::string>{"warning|" + site + "/etc|a link to " + outside +
                                            "/folder, outside the site folder " + real + "; followed",
                                        "warning|" + site + "/passwd.txt|a link to " + outside +
                                            "/secret.txt, outside the site folder " + real + "; followed",
                                        "warning|" + site + "/sub/up|leads back to " + real +
                                            ", a folder that holds it: not walked again"}));
    // Files reached through links are stored under the link's path, such as etc/inner.txt and
    // sub/in.txt, not under where the links lead.
    EXPECT_EQ(
        recordsOf(f, {"a.txt", "etc/again.txt", "etc/inner.txt", "passwd.txt", "sub/b.txt", "sub/in.txt"}),
        (std::vector<std::string>{"a.txt:0:1", "etc/again.txt:0:1", "etc/inner.txt:0:1", "passwd.txt:0:1",
                                  "sub/b.txt:0:1", "sub/in.txt:0:1"}));
    EXPECT_TRUE(f.view.errors.empty());
}

// Folders linked to each other twice over make an exponential walk; it stops instead of running for hours.
TEST(SiteWalk, LinksThatMultiplyFoldersEndTheWalk) {
    const HangGuard guard(60);
    MakeFixture f;
    // Each of l0 to l14 holds two links to the next level, so l0 alone reaches l15 by 2^15 paths.
    // None of them leads back to a folder being walked, so only the count of folders listed stops
    // the walk.
    for (int level = 0; level < 16; ++level) {
        const std::string folder = "site/l" + std::to_string(level);
        std::filesystem::create_directories(f.dir.file(folder));
        if (level == 15) break;
        for (const char* link : {"a", "b"})
            std::filesystem::create_directory_symlink("../l" + std::to_string(level + 1),
                                                      f.dir.file(folder + "/" + link));
    }
    f.site("x.txt", "x");
    f.make();
    EXPECT_EQ(f.view.errors, std::vector<std::string>{"Make Function|More than 10000 folders in the site: do "
                                                      "links lead round in circles?"});
    // Reaching the folder limit leaves no image, unlike a hash clash.
    EXPECT_FALSE(f.imageExists());
}

// A browser asks for a name in UTF-8 with its bytes percent-encoded, which the device does not fold: a name
// that is not UTF-8, or whose bytes lower case changes, is warned of at the file or the folder.
TEST(SiteWalk, NamesNoBrowserCanReachAreWarnedOf) {
    MakeFixture f;
    // héllo holds a byte that lower case changes, 日 holds none, café is not UTF-8, and Über is the
    // name of a folder.
    f.site("h\xC3\xA9llo.htm", "1");
    f.site("\xE6\x97\xA5.htm", "2");
    f.site("caf\xE9.htm", "3");
    f.site(
        "\xC3\x9C"
        "ber/x.htm",
        "4");
    f.make();
    const std::string site = f.dir.file("site");
    // The Über folder is warned of once, at the folder; x.htm below it gets no warning of its own.
    EXPECT_EQ(
        f.view.notes,
        (std::vector<std::string>{
            "warning|" + site +
                "/caf\xE9.htm|a browser cannot reach this file: its name is not UTF-8, and "
                "a browser sends every name in UTF-8",
            "warning|" + site + "/h\xC3\xA9llo.htm|a browser cannot reach this file: " +
                browserReachProblem("h\xC3\xA9llo.htm"),
            "warning|" + site + "/\xC3\x9C" +
                "ber|a browser cannot reach the files below this folder: " + browserReachProblem("\xC3\x9C"),
        }));
    EXPECT_EQ(f.maker.directory().size(), 4u) << "stored all the same";
}

// A server-side page of another device stored under its own extension is no page here: the make says so.
TEST(SiteWalk, AnHtmlPageUnderAnExtensionThatIsNoPageTypeIsWarnedOf) {
    MakeFixture f;
    // a.shtml holds HTML under an extension that is no page type, so it is warned of. b.xyz is not
    // HTML, c.txt is under .txt, and d.cgi is parsed because cgi is added before the make.
    f.site("a.shtml", "<!DOCTYPE html><p>^x^</p>");
    f.site("b.xyz", "plain text");
    f.site("c.txt", "<html>shown as text, as asked</html>");
    f.site("d.cgi", "<html>parsed</html>");
    f.maker.settings().pageTypes.push_back("cgi");
    f.make();
    EXPECT_EQ(f.view.notes, std::vector<std::string>{
                                "warning|" + f.dir.file("site") +
                                "/a.shtml|an HTML page under an extension that is no page type: its "
                                "references are not compiled, and a browser may not show it; add $parse "
                                "shtml to the definitions, or name it .htm"});
}

TEST(SiteWalk, CancelEndsTheDirectoryKeepingThePageBytes) {
    MakeFixture f;
    // With silent errors off, the unknown reference ^nosuch^ raises a question, and the view
    // answers Cancel.
    f.maker.log().setSilentErrors(false);
    f.view.answer = Answer::Cancel;
    f.site("d/a.htm", "xx^nosuch^yy");
    f.site("d/b.txt", "b");
    f.site("e.txt", "e");
    f.make();
    // Cancel ends folder d: a.htm keeps the two bytes before the bad reference and b.txt is never
    // stored, while e.txt in the parent folder still is.
    EXPECT_EQ(recordsOf(f, {"d/a.htm", "d/b.txt", "e.txt"}),
              (std::vector<std::string>{"d/a.htm:64:2", "e.txt:0:1"}));
    const std::string image = f.image();
    // The image ends with a.htm's xx, then e.txt's e, so nothing of b.txt lies between them.
    EXPECT_EQ(image.substr(image.size() - 3), "xxe");
}

TEST(SiteWalk, PathHelpers) {
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {{"index.htm", "htm"}, {"a.b.GIF", "GIF"}, {"noext", ""},
                 {"dir.x/file", ""},   {"c:.x\\y", ""},    {"trailing.", ""}};
    // The extension is what follows the last dot of the last path part, where '/' or '\\' ends a
    // part; a dot in a folder name, or at the very end, gives none.
    for (const auto& c : cases) EXPECT_EQ(fileExtension(c.name), c.extension) << c.name;
    // Either kind of slash is stripped from the end.
    EXPECT_EQ(stripTrailingBackslash("site/"), "site");
    EXPECT_EQ(stripTrailingBackslash("site\\"), "site");
    EXPECT_EQ(stripTrailingBackslash("site"), "site");
    // nextCharAfter gives the one character at the index, or nothing when the index is past the
    // end.
    EXPECT_EQ(nextCharAfter("ab", 1), "b");
    EXPECT_EQ(nextCharAfter("ab", 2), "");
}

// Which names a browser's request reaches: its bytes beyond ASCII arrive percent-encoded and unfolded.
TEST(SiteWalk, NamesABrowserCanReach) {
    const std::string notUtf8 = "its name is not UTF-8, and a browser sends every name in UTF-8";
    // folded builds the expected message for one byte that the make's lower case changes, giving
    // the byte and what it becomes.
    auto folded = [](const char* byte, const char* lower) {
        return std::string("its name holds the byte ") + byte + ", which the make hashes in lower case as " +
               lower + ", while a browser sends it as %" + byte + ", which the device hashes as it stands";
    };
    const struct {
        std::string name;
        std::string problem;
    } cases[] = {
        {"Index.HTM", ""},
        {"a b%20?#.htm", ""},                      // ASCII arrives as it stands or escaped, and folds alike
        {"\xE6\x97\xA5.htm", ""},                  // U+65E5: no byte that folds
        {"\xC2\xA9.htm", folded("C2", "E2")},      // U+00A9
        {"\xD7\x90.htm", ""},                      // U+05D0: 0xD7 is no capital
        {"h\xC3\xA9llo.htm", folded("C3", "E3")},  // U+00E9
        {"\xD7\x9F.htm", folded("9F", "FF")},      // U+05DF
        {"\xE2\x82\x8A", folded("8A", "9A")},      // U+208A
        {"\xD0\x96", folded("D0", "F0")},          // U+0416
        {"caf\xE9.htm", notUtf8},                  // Windows-1252
        {"\xC0\x80", notUtf8},                     // overlong
        {"\xED\xA0\x80", notUtf8},                 // surrogate
        {"\xF4\x90\x80\x80", notUtf8},             // beyond U+10FFFF
        {"\xE6\x97", notUtf8},                     // cut short
    };
    // An empty problem means the name is reachable. The first byte that lower case changes is the
    // one named: in U+05DF that is the second byte, because 0xD7 does not fold.
    for (const auto& c : cases) EXPECT_EQ(browserReachProblem(c.name), c.problem) << c.name;
}

}  // namespace
}  // namespace brindlecor::builder
