// `tamarquill make` end to end: the built program on small projects in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "tests/support/bytes.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"
#include "tests/support/project.h"

namespace brindlecor::testing {
namespace {

TEST(MakeCommand, OnePageSiteWritesTheImageAndLogsItsSteps) {
    Project p("org 40h\r\ntemp db 25\r\n");
    p.dir.write("site/index.htm", "Temp: ^temp^ C");
    const RunResult r = p.make();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The log must match whole, with CRLF line ends: a start stamp with a one- or two-digit month,
    // day and hour and an AM/PM mark, then the definitions file, the site path, the one object and
    // the image size. Groups 1 and 3 are compared below; the site path in group 2 is left
    // unchecked.
    const std::regex log(
        "Beginning Make at \\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d\\d:\\d\\d [AP]M\r\n"
        "Making Objects from File: (.*)\r\n"
        "Site Path is (.*)\r\n"
        "Making Object Table with 1 entries\r\n"
        "Total Flash Memory Used: 1317 bytes\r\n"
        "Done making (.*)\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, log)) << r.out;
    EXPECT_EQ(m[1], p.dir.file("defs.kvd"));
    EXPECT_EQ(m[3], p.dir.file("out.kvb"));

    // The expected size follows from the layout checked below: the page text starts at 0x518
    // (1304) and holds "Temp: " (6 bytes), five bytes in place of ^temp^, and " C" (2 bytes), so
    // 1304 + 13 = 1317, the same total the log reports.
    const std::string image = p.dir.read("out.kvb");
    ASSERT_EQ(image.size(), 1317u);
    // These four bytes at 0x60 fall inside the first 512 bytes, which the size notes elsewhere
    // count as configuration; they are expected even though the definitions set nothing there.
    EXPECT_EQ(image.substr(0x60, 4), bytes({0xC0, 0xA8, 0x00, 0xC8}));
    // temp was placed by org 40h, and its initial value 25 is expected at 0x240, that is 0x200 +
    // 0x40.
    EXPECT_EQ(image[0x240], 25);
    EXPECT_EQ(image.substr(0x504, 4), bytes({0x40, 0x00, 0x01, 0x21}));
    EXPECT_EQ(image.substr(0x508, 16), bytes({0xB6, 0x1A, 0xBF, 0x08, 0x18, 0x45, 0x00, 0x40,  //
                                              0xFF, 0xFF, 0xFF, 0xFF, 0x25, 0x45, 0xFF, 0xFF}));
    // substr from 0x518 runs to the end of the image, so this also proves that nothing follows the
    // page.
    EXPECT_EQ(image.substr(0x518), "Temp: " + bytes({0x5E, 0x83, 0x40, 0x00, 0x98}) + " C");
}

TEST(MakeCommand, ReportedErrorsGoToStderrAndSetTheExitStatus) {
    // How the test finds out.kvb after a failed make: still holding the seeded text, overwritten
    // by a new image, or deleted.
    enum class OldImage { Kept, Replaced, Removed };
    const struct {
        const char* name;
        std::string declarations;
        std::vector<std::pair<std::string, std::string>> files;
        // Other text is matched exactly, so any change to error wording breaks the matching case.
        std::string errLine;  // {} stands for the project folder
        OldImage image;
        std::string logText;
    } cases[] = {
        {"definitions error",
         "x foo 1\r\n",
         {{"site/a.txt", "a"}},
         "{}/defs.kvd:3:1:  Error: Do not understand x foo\n",
         OldImage::Kept,
         "Tamarquill Stopped Processing due to Errors\r\n"},
        {"unknown object in a page",
         "a db 1\r\n",
         {{"site/index.htm", "line one\r\n^nope^"}},
         "{}/site/index.htm:2:1: Object Processing Error: No Object Found by the Name: nope; "
         "File: {}/site/index.htm\n",
         OldImage::Replaced,
         "Object Processing Error: No Object Found by the Name: nope\r\n\r\nFile: "},
        {"file hashing like an object",
         "a_b db 1\r\n",
         {{"site/a.b", "x"}},
         "Error: Hashed directory entry already exists for \\a.b; Please rename file\n",
         OldImage::Replaced,
         "Total Flash Memory Used: 1296 bytes\r\n"},
        {"image over 49152 bytes",
         "",
         {{"site/big.bin", std::string(49152 - 0x508 - 8 + 1, 'x')}},
         "Flash Memory Error: Data is too big for download > 49152; Check all files in {}/site for size\n"
         "note: the image would hold 49153 bytes of 49152 (1 over): configuration 512, RAM image 768, object "
         "table 0, directory 16, file data 47857; largest files: big.bin 47857\n"
         "note: with --http-files the image would hold 1510 bytes and fit\n",
         OldImage::Removed,
         "Total Flash Memory Used: 49153 bytes\r\n"},
        {"site files over 64 KiB",
         "",
         {{"site/app.js", std::string(70000, 'x')}},
         "Make Function Error: Site files hold more than 65536 bytes of data\n"
         "note: the image would hold 71296 bytes of 49152 (22144 over): configuration 512, RAM image 768, "
         "object table 0, directory 16, file data 70000; largest files: app.js 70000\n"
         "note: with --http-files the image would hold 1530 bytes and fit\n",
         OldImage::Kept,
         "Make Function Error: Site files hold more than 65536 bytes of data\r\n"},
        {"a lone caret in a page's script",
         "",
         {{"site/index.htm", "<script>\r\nvar k = 5 ^ 3;\r\n</script>"}},
         "{}/site/index.htm:2:11: Object Processing Error: No Object Found by the Name: ; File: "
         "{}/site/index.htm\n"
         "{}/site/index.htm:2:11: note: a '^' in a page starts a reference; write '^^' for a caret\n",
         OldImage::Replaced,
         "Object Processing Error: No Object Found by the Name: \r\n\r\nFile: "},
        {"object at an address that is no RAM",
         "a db 1\r\norg 300h\r\n  big dw 7\r\n",
         {{"site/a.txt", "a"}},
         "{}/defs.kvd:5:3: Object Address Error: big's Location Exceeds Available Ram\n",
         OldImage::Replaced,
         "Object Address Error: big's Location Exceeds Available Ram\r\n"},
        {"bad initial address",
         "$initialip \"10.0.0.300\"\r\n",
         {{"site/a.txt", "a"}},
         "{}/defs.kvd: $InitialIP Error: Bad IP Address 10.0.0.300\n",
         OldImage::Kept,
         "$InitialIP Error: Bad IP Address 10.0.0.300\r\n"},
    };
    // Each case gets a fresh project, so no case sees another's files or image.
    for (const auto& c : cases) {
        Project p(c.declarations);
        // Seeding out.kvb before the make is what lets the switch below tell a kept image from a
        // replaced or removed one.
        p.dir.write("out.kvb", "old image");
        for (const auto& [name, content] : c.files) p.dir.write(name, content);
        const RunResult r = p.make();
        EXPECT_EQ(r.status, 1) << c.name;
        // The braces are escaped because a bare { starts a repeat count in a regex; each {}
        // becomes the project folder path.
        EXPECT_EQ(r.err, std::regex_replace(c.errLine, std::regex("\\{\\}"), p.dir.path())) << c.name;
        // Only a piece of the log is looked for, since the log also carries the start stamp and
        // paths that change from run to run.
        EXPECT_NE(r.out.find(c.logText), std::string::npos) << c.name << "\n" << r.out;
        switch (c.image) {
            case OldImage::Kept:
                EXPECT_EQ(p.dir.read("out.kvb"), "old image") << c.name;
                break;
            case OldImage::Replaced:
                // A rewritten image is recognised by its first four bytes being spaces, which "old
                // image" never starts with.
                EXPECT_EQ(p.dir.read("out.kvb").substr(0, 4), "    ") << c.name;
                break;
            case OldImage::Removed:
                EXPECT_FALSE(p.hasImage()) << c.name;
                break;
        }
    }
}

// A form that posts to a form handler is warned of where it stands; the make goes on, and the log and the
// image are as without the warning.
TEST(MakeCommand, AFormThatPostsToAFormHandlerIsWarnedOf) {
    Project p("led dbit 0\r\n");
    // The warning position :2:3 is the start of <form on the second line, after its two leading
    // spaces.
    p.dir.write("site/index.htm", "<p>^led^</p>\r\n  <form action=\"led.kvi\" method=\"post\">\r\n</form>");
    p.dir.write("site/led.kvi", "ok");
    const RunResult r = p.make();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              p.dir.file("site/index.htm") +
                  ":2:3: warning: <form method=\"post\"> sends to led.kvi, a form handler, which the device "
                  "answers for GET only; make the form method=\"get\"\n");
    // The warning goes only to stderr; the log on stdout must stay free of it.
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    // The same page with method="get" (and a space before >) must make with no stderr output at
    // all.
    p.dir.write("site/index.htm", "<p>^led^</p>\r\n  <form action=\"led.kvi\" method=\"get\" >\r\n</form>");
    EXPECT_EQ(p.make().err, "");
}

// A site root written with a trailing separator is shown as written; the files below it are found and named
// with a single separator all the same.
TEST(MakeCommand, SiteRootWithTrailingSeparator) {
    TempDir dir;
    // In the C++ literal "site\\\"" the path ends in one backslash, the trailing separator under
    // test.
    dir.write("defs.kvd", "$sitepath \"site\\\"\r\n$sitefile out.kvb\r\n");
    dir.write("site/index.htm", "^nope^");
    // A 49152-byte file alone exceeds the limit, so the run reaches the size check even after the
    // unknown object in index.htm; the log must show both errors, and no image may be left behind.
    dir.write("site/sub/big.bin", std::string(49152, 'x'));
    const RunResult r = runProgram(programPath("tamarquill"), {"make", dir.file("defs.kvd")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Site Path is " + dir.file("site/") + "\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("File: " + dir.file("site/index.htm") + "\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Check all files in " + dir.file("site/") + " for size\r\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.kvb")));
}

// Zero definition files, or two of them, are usage errors: status 2, nothing on stdout, and the
// usage line on stderr.
TEST(MakeCommand, UsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"make"}, std::vector<std::string>{"make", "a.kvd", "b.kvd"}}) {
        const RunResult r = runProgram(programPath("tamarquill"), args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: tamarquill make DEFS.kvd"), std::string::npos);
    }
    TempDir dir;
    // A definitions file that does not exist is not a usage error but a failed make, so the status
    // is 1.
    const RunResult missing = runProgram(programPath("tamarquill"), {"make", dir.file("none.kvd")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File not Found " + dir.file("none.kvd")), std::string::npos);
}

TEST(MakeCommand, DemoProjectMakesCleanly) {
    TempDir dir;
    // The demo is copied so that the make writes only into the temporary folder and leaves the
    // source tree unchanged.
    std::filesystem::copy(
        BRINDLECOR_SOURCE_DIR "/examples/demo", dir.path(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    // Removing any copied demo.kvb means the existence check below proves that this run wrote the
    // image.
    std::filesystem::remove(dir.file("demo.kvb"));
    const RunResult r = runProgram(programPath("tamarquill"), {"make", dir.file("demo.kvd")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir.file("demo.kvb")));
    // The make also writes demo_objects.h, whose address macros are checked by one known entry.
    EXPECT_NE(dir.read("demo_objects.h").find("#define demo_temp_address 0x0020"), std::string::npos);
}

// A make may hang on nothing: each file it reads that is not a regular one ends that read at once, and what
// it is goes to stderr, beside the designed text that stands for it in the log.
TEST(MakeCommand, SpecialFilesEndTheMakeAtOnceWithWhatTheyAre) {
    enum class Kind { Fifo, Folder, Device, LinkToFifo };
    const struct {
        Kind kind;
        const char* what;
    } kinds[] = {{Kind::Fifo, "a FIFO, not a regular file"},
                 {Kind::Folder, "a folder, not a regular file"},
                 {Kind::Device, "a character device, not a regular file"},
                 {Kind::LinkToFifo, "a FIFO, not a regular file"}};
    const struct {
        const char* place;
        std::string declarations;  // "{}" stands for the special file
        std::string logLine;
    } places[] = {
        {"definitions", "", " Error: File not Found {}\r\n"},
        {"include", "$include \"{}\"\r\n", " Error: File not Found {}\r\n"},
        {"template", "$exportformatfile \"{}\"\r\n$exportfile \"e.txt\"\r\n$export\r\n",
         "$ExportFormatFile Error: File {} Not Found\r\n"},
        {"header",
         "$exportformatfile \"f.txt\"\r\n$exportheaderfile \"{}\"\r\n$exportfile \"e.txt\"\r\n$export\r\n",
         "$Export Error: Cannot read {}: "},
        {"site file", "", "Site File Error: Cannot read {}: "},
    };
    for (const auto& place : places) {
        for (const auto& kind : kinds) {
            // A folder inside the site is walked as a subfolder rather than read as a file, so
            // that pairing does not apply.
            if (kind.kind == Kind::Folder && place.place == std::string("site file")) continue;  // walked
            // Every declaration names the special file by the relative name "special", which
            // resolves inside the project folder.
            Project p(std::regex_replace(place.declarations, std::regex("\\{\\}"), "special"));
            p.dir.write("f.txt", "^name^\r\n");
            p.dir.write("site/index.htm", "x");
            const std::string special =
                p.dir.file(place.place == std::string("site file") ? "site/special.txt" : "special");
            switch (kind.kind) {
                case Kind::Fifo:
                    ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
                    break;
                case Kind::Folder:
                    std::filesystem::create_directory(special);
                    break;
                case Kind::Device:
                    // A link to /dev/null stands in for a character device, so the program must
                    // judge a link by what it leads to.
                    std::filesystem::create_symlink("/dev/null", special);
                    break;
                // The link's own name is "special", but the FIFO it leads to is "elsewhere", so
                // the error must name the link as given.
                case Kind::LinkToFifo:  // as a link to a kernel file that waits for data would be
                    ASSERT_EQ(::mkfifo(p.dir.file("elsewhere").c_str(), 0600), 0);
                    std::filesystem::create_symlink(p.dir.file("elsewhere"), special);
                    break;
            }
            const bool definitions = place.place == std::string("definitions");
            // A 5000 ms limit bounds the run; opening a FIFO for reading could wait for a writer
            // that never comes, and timedOut shows it.
            const RunResult r =
                runProgram(programPath("tamarquill"),
                           {"make", definitions ? special : p.dir.file("defs.kvd")}, "", {}, 5000);
            const std::string where = std::string(place.place) + ", " + kind.what;
            EXPECT_FALSE(r.timedOut) << where;
            EXPECT_EQ(r.status, 1) << where;
            EXPECT_NE(r.out.find(std::regex_replace(place.logLine, std::regex("\\{\\}"), special)),
                      std::string::npos)
                << where << "\n"
                << r.out;
            // stderr gives the kind of file after the path, while the log keeps its own designed
            // wording checked above.
            EXPECT_NE(r.err.find("Cannot read " + special + ": " + kind.what), std::string::npos)
                << where << "\n"
                << r.err;
        }
    }
}

// Links are followed; each that leads out of the site is named on stderr with where it leads.
TEST(MakeCommand, LinksOutOfTheSiteAreNamed) {
    Project p("");
    p.dir.write("site/index.htm", "x");
    p.dir.write("outside/secret.txt", "s");
    p.dir.write("outside/folder/inner.txt", "i");
    // One link leads to a file and one to a folder outside the site; both must be followed, so the
    // make still succeeds.
    std::filesystem::create_symlink(p.dir.file("outside/secret.txt"), p.dir.file("site/passwd.txt"));
    std::filesystem::create_symlink(p.dir.file("outside/folder"), p.dir.file("site/etc"));
    const RunResult r = p.make();
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected targets use canonical paths, while the link names use the folder as given, so
    // both forms appear in each warning.
    const std::string site = std::filesystem::canonical(p.dir.file("site")).string();
    const std::string outside = std::filesystem::canonical(p.dir.file("outside")).string();
    // The expected stderr names site/etc before site/passwd.txt, so the test depends on that
    // order.
    EXPECT_EQ(r.err, p.dir.file("site/etc: warning: a link to ") + outside +
                         "/folder, outside the site folder " + site + "; followed\n" +
                         p.dir.file("site/passwd.txt: warning: a link to ") + outside +
                         "/secret.txt, outside the site folder " + site + "; followed\n");
    EXPECT_NE(r.out.find("Total Flash Memory Used"), std::string::npos);
}

// A megabyte of device name is cut to its field with a word; a megabyte of number is shown by its start.
TEST(MakeCommand, LongTextsAreCutWithAWordAndEchoedShort) {
    // 1 << 20 is 1048576 characters; the make succeeds and keeps only the first 64 at offset 0 of
    // the image.
    Project name("$devicename \"" + std::string(1 << 20, 'n') + "\"\r\n");
    name.dir.write("site/index.htm", "x");
    const RunResult cut = name.make();
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.err,
              name.dir.file("defs.kvd") +
                  ":3:1: warning: $devicename has 1048576 characters; the image keeps the first 64\n");
    EXPECT_EQ(name.dir.read("out.kvb").substr(0, 64), std::string(64, 'n'));

    Project number("x db " + std::string(1 << 20, '9') + "\r\n");
    number.dir.write("site/index.htm", "x");
    const RunResult echoed = number.make();
    EXPECT_EQ(echoed.status, 1);
    // The echoed number is cut to its first 64 digits, followed by "..." and the full length in
    // bytes.
    const std::string shown = "Number out of Range: " + std::string(64, '9') + "... (1048576 bytes)";
    EXPECT_EQ(echoed.err, number.dir.file("defs.kvd") + ":3:1: Number Error: " + shown + "\n");
    EXPECT_NE(echoed.out.find("Number Error: " + shown + "\r\n"), std::string::npos);

    Project word("x " + std::string(1 << 20, 'w') + " 1\r\n");
    word.dir.write("site/index.htm", "x");
    const RunResult designed = word.make();
    // Words in stderr are cut at 80 characters, longer than the 64 used for numbers, while the log
    // line below keeps all 1048576.
    EXPECT_EQ(designed.err, word.dir.file("defs.kvd") + ":3:1:  Error: Do not understand x " +
                                std::string(80, 'w') + "... (1048576 bytes)\n");
    EXPECT_NE(designed.out.find("Do not understand x " + std::string(1 << 20, 'w') + "\r\n"),
              std::string::npos)
        << "the log keeps the designed text whole";
}

// The make warns of exactly the site files that a browser's request cannot reach: each name is asked for as
// a browser asks (in UTF-8, every byte beyond ASCII percent-encoded) from the emulator serving the image.
TEST(MakeCommand, NamesABrowserCannotReachAreWarnedOfExactly) {
    struct Name {
        std::string stored;
        std::string asked;  // the name as a browser has it in UTF-8
    };
    // A name that is not UTF-8 reaches the browser through a page, in the device's code page.
    std::vector<Name> names = {
        {"Index.HTM", "Index.HTM"}, {"a b.htm", "a b.htm"}, {"caf\xE9.htm", "caf\xC3\xA9.htm"}};
    // Each name carries its byte in ASCII too: names that lower case makes alike (8A, 9A) must not clash.
    auto add = [&names](std::string bytes, int b) {
        // Each generated name gets its varying byte as two ASCII hex digits, so two names never
        // differ only in bytes that lower case could merge.
        static constexpr char kHex[] = "0123456789ABCDEF";
        const std::string name = bytes + "-" + kHex[b >> 4] + kHex[b & 15] + ".htm";
        names.push_back({name, name});
    };
    auto byte = [](int b) { return std::string(1, static_cast<char>(b)); };
    // 30 two-byte sequences with leads C2 to DF, then 64 with E2 82 followed by 80 to BF, 15
    // three-byte ones with leads E1 to EF, and 4 four-byte ones with leads F1 to F4.
    for (int lead = 0xC2; lead <= 0xDF; ++lead) add(byte(lead) + "\xA9", lead);
    for (int next = 0x80; next <= 0xBF; ++next) add("\xE2\x82" + byte(next), next);
    for (int lead = 0xE1; lead <= 0xEF; ++lead) add(byte(lead) + "\x80\x80", lead);
    for (int lead = 0xF1; lead <= 0xF4; ++lead) add(byte(lead) + "\x80\x80\x80", lead);
    Project p("");
    for (const Name& name : names) p.dir.write("site/" + name.stored, "ok");
    const RunResult made = p.make();
    ASSERT_EQ(made.status, 0) << made.err;

    ServePorts ports;
    // The emulator serves the image just made; XDG_CONFIG_HOME points into the project so it reads
    // no settings from outside the test.
    BackgroundProgram server(programPath("brindlecorpc"), ports.serveArgs(p.dir.file("out.kvb")),
                             {"XDG_CONFIG_HOME=" + p.dir.path()});
    // Requests wait until the emulator prints its address line, which shows the HTTP port is
    // ready.
    ASSERT_TRUE(server.waitForOutput("http://127.0.0.1:" + std::to_string(ports.http) + "/\n"));
    int unreachable = 0;
    for (const Name& name : names) {
        std::string target = "/";
        for (char c : name.asked) {
            const auto b = static_cast<unsigned char>(c);
            static constexpr char kHex[] = "0123456789ABCDEF";
            // Bytes from 0x80 up and the space are sent as %XX with upper-case hex; every other
            // byte goes into the path as it is.
            if (b >= 0x80 || b == ' ')
                target += std::string("%") + kHex[b >> 4] + kHex[b & 15];
            else
                target += c;
        }
        // rfind with position 0 only tests whether the reply starts with the 200 status line.
        const bool found = httpGet(ports.http, target).rfind("HTTP/1.0 200", 0) == 0;
        const bool warned = made.err.find("site/" + name.stored +
                                          ": warning: a browser cannot reach this file") != std::string::npos;
        // found and warned must differ for each name: every reachable file is unwarned and every
        // warned file is unreachable.
        EXPECT_NE(found, warned) << target;
        unreachable += warned;
    }
    // Expected count: 30 two-byte leads less D7 and DF give 28, plus 4 of the 64 E2 82 names, plus
    // the one name that is not UTF-8, so 33.
    EXPECT_EQ(unreachable, 28 + 4 + 1) << "leads C2-DF but D7 and DF; 8A 8C 8E 9F; not UTF-8";
}

}  // namespace
}  // namespace brindlecor::testing
