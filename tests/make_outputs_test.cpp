// What `tamarquill make` writes: never over a file it read or to a path a NUL byte cuts short, every output
// whole or not at all with nothing left beside it, and the system's reason beside a designed message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/support/program.h"
#include "tests/support/project.h"

namespace brindlecor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string inProject(const std::string& text, const Project& p) {
    return std::regex_replace(text, std::regex("\\{\\}"), p.dir.path());
}

std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".part") found.push_back(entry.path().filename());
    return found;
}

// The program with a file size limit of 4096 bytes, as a full disk cuts a write short: the write fails
// (EFBIG) when SIGXFSZ is ignored, and the program is killed in the middle of it when it is not.
RunResult makeWithSmallDisk(const Project& p, bool killed, const std::vector<std::string>& options = {}) {
    const std::string limit = killed ? "ulimit -c 0; ulimit -f 8; " : "trap '' XFSZ; ulimit -f 8; ";
    std::vector<std::string> args = {"-c", limit + "exec \"$0\" \"$@\"", programPath("tamarquill"), "make",
                                     "-q", p.dir.file("defs.kvd")};
    args.insert(args.end(), options.begin(), options.end());
    return runProgram("/bin/sh", args);
}

TEST(MakeOutputs, NeverWritesOverAFileItRead) {
    const std::string format = "$exportformatfile \"f.txt\"\r\n";
    const struct {
        const char* name;
        std::string declarations;
        std::string source;  // must stay byte for byte as it was
        std::string errLine;
        std::vector<std::string> options = {};
    } cases[] = {
        {"image over the definitions file", "$sitefile \"defs.kvd\"\r\n", "defs.kvd",
         "$SiteFile Error: File or Path {}/defs.kvd is read by this Make, Can not Overwrite\n"},
        {"the same by another spelling", "$sitefile \"./site/../defs.kvd\"\r\n", "defs.kvd",
         "$SiteFile Error: File or Path {}/./site/../defs.kvd is read by this Make, Can not Overwrite\n"},
        {"image over a link to it", "$sitefile \"link.kvb\"\r\n", "defs.kvd",
         "$SiteFile Error: File or Path {}/link.kvb is read by this Make, Can not Overwrite\n"},
        {"image over an included file", "$include \"inc.kvd\"\r\n$sitefile \"inc.kvd\"\r\n", "inc.kvd",
         "$SiteFile Error: File or Path {}/inc.kvd is read by this Make, Can not Overwrite\n"},
        {"image over a page", "$sitefile \"site/index.htm\"\r\n", "site/index.htm",
         "$SiteFile Error: File or Path {}/site/index.htm is read by this Make, Can not Overwrite\n"},
        {"image over a path cut at a NUL byte", "$sitefile \"victim.txt\0.kvb\"\r\n"s, "victim.txt",
         "$SiteFile Error: File or Path {}/victim.txt\\0.kvb holds a NUL Character, Can not Write\n"},
        {"export over the definitions file", format + "$exportfile \"defs.kvd\"\r\n$export\r\n", "defs.kvd",
         "{}/defs.kvd:5:1: $Export Error: File {}/defs.kvd is read by this Make, Can not Export\n"},
        {"export over its own template", format + "$exportfile \"f.txt\"\r\n$export\r\n", "f.txt",
         "{}/defs.kvd:5:1: $Export Error: File {}/f.txt is read by this Make, Can not Export\n"},
        {"export over its header",
         format + "$exportheaderfile \"head.txt\"\r\n$exportfile \"head.txt\"\r\n$export\r\n", "head.txt",
         "{}/defs.kvd:6:1: $Export Error: File {}/head.txt is read by this Make, Can not Export\n"},
        {"export over a path cut at a NUL byte", format + "$exportfile \"victim.txt\0.h\"\r\n$export\r\n"s,
         "victim.txt",
         "{}/defs.kvd:5:1: $Export Error: File {}/victim.txt\\0.h holds a NUL Character, Can not Export\n"},
        {"dependency file over the definitions file",
         "",
         "defs.kvd",
         "tamarquill make: cannot write the dependency file {}/defs.kvd: the make reads it\n",
         {"--depfile", "defs.kvd"}},
        {"dependency file into the site",
         "",
         "site/index.htm",
         "tamarquill make: cannot write the dependency file {}/site/deps.d: it lies in the site folder "
         "{}/site, whose next make would store it\n",
         {"--depfile", "site/deps.d"}},
        {"symbol file over the definitions file",
         "",
         "defs.kvd",
         "tamarquill make: cannot write the symbol file {}/defs.kvd: the make reads it\n",
         {"--symbols", "defs.kvd"}},
    };
    for (const auto& c : cases) {
        Project p(c.declarations);
        p.dir.write("site/index.htm", "<p>a page</p>");
        p.dir.write("inc.kvd", "; included\r\n");
        p.dir.write("f.txt", "^name^\r\n");
        p.dir.write("head.txt", "// objects\r\n");
        p.dir.write("victim.txt", "precious");
        fs::create_symlink("defs.kvd", p.dir.file("link.kvb"));
        const std::string before = p.dir.read(c.source);
        std::vector<std::string> args = {"make", "-q", p.dir.file("defs.kvd")};
        for (const std::string& option : c.options)
            args.push_back(option.rfind("--", 0) == 0 ? option : p.dir.file(option));
        const RunResult r = runProgram(programPath("tamarquill"), args);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, inProject(c.errLine, p)) << c.name;
        EXPECT_EQ(p.dir.read(c.source), before) << c.name;
        EXPECT_TRUE(temporaryFiles(p.dir.path()).empty()) << c.name;
    }
}

// The files a make writes beside its image never take the image's place: a dependency file named as the
// image is refused, and the image is the one a plain make writes.
TEST(MakeOutputs, TheDependencyFileNeverReplacesTheImage) {
    Project p("a db 1\r\n");
    p.dir.write("site/index.htm", "<p>a page</p>");
    ASSERT_EQ(p.make().status, 0);
    const std::string image = p.dir.read("out.kvb");
    const RunResult r = runProgram(programPath("tamarquill"), {"make", "-q", p.dir.file("defs.kvd"),
                                                               "--depfile", p.dir.file("out.kvb")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              inProject("tamarquill make: cannot write the dependency file {}/out.kvb: the make writes its "
                        "image there\n",
                        p));
    EXPECT_EQ(p.dir.read("out.kvb"), image);
}

// A site file that the walk would store is refused even when it is not there yet, so that the second make
// does not read the image of the first; an image that the walk skips (.kvb) may stand in its own site.
TEST(MakeOutputs, AnImageInItsSiteOnlyUnderANameTheWalkSkips) {
    Project refused("$sitefile \"site/new.htm\"\r\n");
    refused.dir.write("site/index.htm", "<p>a page</p>");
    const RunResult r = refused.make();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, inProject("$SiteFile Error: File or Path {}/site/new.htm lies in Site Path {}/site, "
                               "Can not Write\n",
                               refused));
    EXPECT_FALSE(fs::exists(refused.dir.file("site/new.htm")));

    Project allowed("$sitefile \"site/Site.KVB\"\r\n");
    allowed.dir.write("site/index.htm", "<p>a page</p>");
    std::string images[2];
    for (std::string& image : images) {
        const RunResult made = allowed.make();
        EXPECT_EQ(made.status, 0) << made.err;
        image = allowed.dir.read("site/Site.KVB");
    }
    EXPECT_EQ(images[1], images[0]);
}

// A full disk cuts the export file and the image short: each keeps its old content, none leaves a temporary
// file, and stderr says why beside the designed message.
TEST(MakeOutputs, AFullDiskKeepsTheOldOutputsAndSaysWhy) {
    const std::string big(6000, 'x');
    const struct {
        const char* name;
        std::string declarations;
        std::string err;
    } cases[] = {
        {"export file", "$exportformatfile \"f.txt\"\r\n$exportfile \"objects.h\"\r\na db 1\r\n$export\r\n",
         "{}/defs.kvd:6:1: $Export Error: Can not write File {}/objects.h\n"
         "{}/defs.kvd:6:1: note: cannot write {}/objects.h: File too large\n"},
        {"image", "",
         "$SiteFile Error: File or Path {}/out.kvb not Found\n"
         "note: cannot write {}/out.kvb: File too large\n"},
    };
    for (const auto& c : cases) {
        Project p(c.declarations);
        p.dir.write("f.txt", big);
        p.dir.write("site/big.bin", big);
        p.dir.write("objects.h", "old objects");
        p.dir.write("out.kvb", "old image");
        const RunResult r = makeWithSmallDisk(p, false);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, inProject(c.err, p)) << c.name;
        EXPECT_EQ(p.dir.read("objects.h"), "old objects") << c.name;
        EXPECT_EQ(p.dir.read("out.kvb"), "old image") << c.name;
        EXPECT_TRUE(temporaryFiles(p.dir.path()).empty()) << c.name;
    }
}

// Killed in the middle of writing the image, the make leaves the old image and no temporary file; one that
// a writer killed elsewhere left is removed by the next make.
TEST(MakeOutputs, AMakeKilledWhileWritingLeavesNoTemporaryFile) {
    Project p("");
    p.dir.write("site/big.bin", std::string(6000, 'x'));
    p.dir.write("out.kvb", "old image");
    const RunResult killed = makeWithSmallDisk(p, true);
    EXPECT_EQ(killed.status, 128 + SIGXFSZ);
    EXPECT_EQ(p.dir.read("out.kvb"), "old image");
    EXPECT_TRUE(temporaryFiles(p.dir.path()).empty());

    p.dir.write("out.kvb.0badf00d.part", "left by a writer that was killed");
    EXPECT_EQ(p.make().status, 0);
    EXPECT_TRUE(temporaryFiles(p.dir.path()).empty());
    EXPECT_GT(fs::file_size(p.dir.file("out.kvb")), 6000u);
}

// The symbol file comes only when asked, beside the very image a plain make writes, and only from a make
// that wrote its image; a full disk leaves the last one whole.
TEST(MakeOutputs, ASymbolFileOnlyWhenAskedAndOnlyWithItsImage) {
    std::string objects = "org 20h\r\n";
    for (int i = 0; i < 40; ++i) objects += "value" + std::to_string(i) + " dw " + std::to_string(i) + "\r\n";
    Project p(objects);
    p.dir.write("site/index.htm", "^value7^");
    auto listing = [&p] {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(p.dir.path()))
            files.push_back(fs::relative(entry.path(), p.dir.path()));
        std::sort(files.begin(), files.end());
        return files;
    };
    ASSERT_EQ(p.make().status, 0);
    const std::string plain = p.dir.read("out.kvb");
    std::vector<std::string> files = listing();

    const std::string symbols = p.dir.file("out.symbols.json");
    const RunResult asked =
        runProgram(programPath("tamarquill"), {"make", "-q", p.dir.file("defs.kvd"), "--symbols", symbols});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(p.dir.read("out.kvb"), plain);
    files.push_back("out.symbols.json");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(listing(), files);
    const std::string written = p.dir.read("out.symbols.json");
    EXPECT_NE(
        written.find("{\"name\": \"value7\", \"type\": \"Integer\", \"type_code\": 2, \"type_word\": \"dw\", "
                     "\"address\": 46, \"address_hex\": \"0x002E\", \"size\": 2, \"initial\": 7, "),
        std::string::npos)
        << written;

    // The image is written and the symbol file, longer than the disk allows, is not: the old one stays.
    p.dir.write("out.symbols.json", "old symbols");
    const RunResult full = makeWithSmallDisk(p, false, {"--symbols", symbols});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tamarquill make: cannot write the symbol file " + symbols + ": File too large\n");
    EXPECT_EQ(p.dir.read("out.symbols.json"), "old symbols");
    EXPECT_TRUE(temporaryFiles(p.dir.path()).empty());

    // Definitions with an error: neither the image nor the symbol file is written.
    p.dir.write("defs.kvd", "$sitepath \"site\"\r\n$sitefile \"out.kvb\"\r\nx foo 1\r\n");
    EXPECT_EQ(
        runProgram(programPath("tamarquill"), {"make", "-q", p.dir.file("defs.kvd"), "--symbols", symbols})
            .status,
        1);
    EXPECT_EQ(p.dir.read("out.symbols.json"), "old symbols");
    EXPECT_EQ(p.dir.read("out.kvb"), plain);
}

// The designed "not Found" stands for every write that fails; the reason follows it on a line of its own.
TEST(MakeOutputs, EachFailedWriteGivesTheSystemsReason) {
    const struct {
        const char* name;
        std::string siteFile;
        std::string reason;
        bool unprivileged = false;  // root may write anywhere
    } cases[] = {
        {"a folder at the image path", "taken.kvb", "Is a directory"},
        {"a folder that is not there", "none/out.kvb", "No such file or directory"},
        {"a read-only folder", "locked/out.kvb", "Permission denied", true},
    };
    for (const auto& c : cases) {
        Project p("$sitefile \"" + c.siteFile + "\"\r\n");
        p.dir.write("site/index.htm", "<p>a page</p>");
        fs::create_directories(p.dir.file("taken.kvb/inside"));
        fs::create_directories(p.dir.file("locked"));
        fs::permissions(p.dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec |
                                                  fs::perms::others_read | fs::perms::others_exec);
        std::vector<std::string> args = {"make", "-q", p.dir.file("defs.kvd")};
        std::string program = programPath("tamarquill");
        if (c.unprivileged && geteuid() == 0) {
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
            program = "/usr/bin/setpriv";
        }
        const RunResult r = runProgram(program, args);
        EXPECT_EQ(r.status, 1) << c.name;
        const std::string path = p.dir.file(c.siteFile);
        EXPECT_EQ(r.err, "$SiteFile Error: File or Path " + path + " not Found\nnote: cannot write " + path +
                             ": " + c.reason + "\n")
            << c.name;
        EXPECT_TRUE(fs::is_directory(p.dir.file("taken.kvb/inside"))) << c.name;
        EXPECT_TRUE(temporaryFiles(p.dir.path()).empty()) << c.name;
    }
}

}  // namespace
}  // namespace brindlecor::testing
