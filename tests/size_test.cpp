// `tamarquill size` and `make --budget` as CI uses them: where the bytes go, what changed against an older
// image, and the exit status against a budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/project.h"

namespace brindlecor::testing {
namespace {

// Runs tamarquill with the defaults that runProgram declares for input, environment and time-out.
RunResult tamarquill(const std::vector<std::string>& args) {
    return runProgram(programPath("tamarquill"), args);
}

// Both images come from one set of definitions. old.kvb has grows.txt at 100 bytes and goes.txt at
// 10. new.kvb has grows.txt at 300, no goes.txt, and a new comes.txt at 20. index.htm is the same
// in both. Each image gets its symbol file at IMAGE.json.
struct Images {
    Project p{"temp db 25\r\n"};
    Images() {
        p.dir.write("site/index.htm", "<p>^temp^ and ^temp+1^</p>");
        p.dir.write("site/grows.txt", std::string(100, 'g'));
        p.dir.write("site/goes.txt", std::string(10, 'x'));
        make("old.kvb");
        p.dir.write("site/grows.txt", std::string(300, 'g'));
        std::filesystem::remove(p.dir.file("site/goes.txt"));
        p.dir.write("site/comes.txt", std::string(20, 'c'));
        make("new.kvb");
    }
    void make(const std::string& image) {
        const RunResult r = tamarquill({"make", "-q", p.dir.file("defs.kvd"), "-o", p.dir.file(image),
                                        "--symbols", p.dir.file(image + ".json")});
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a constructor. A failed make
        // still marks the test failed, and the constructor goes on.
        EXPECT_EQ(r.status, 0) << r.err;
    }
};

TEST(Size, RegionsFilesAndWhatChanged) {
    Images i;
    const RunResult r = tamarquill({"size", i.p.dir.file("new.kvb"), "--symbols",
                                    i.p.dir.file("new.kvb.json"), "--compare", i.p.dir.file("old.kvb")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header must give the image's exact size on disk.
    const std::string length = std::to_string(i.p.dir.read("new.kvb").size());
    // Each expected piece only has to appear somewhere in the report. The pieces give a grew, an
    // appeared and a disappeared row. The disappeared file has no symbol in new.kvb.json, so it is
    // shown by a 0x value rather than by name.
    for (const std::string& line : std::vector<std::string>{
             i.p.dir.file("new.kvb") + ": " + length + " bytes, ",
             "  object table             8    0.0 %\n",
             "  directory               32    0.1 %\n",
             "Files: 3, largest first",
             "      300  ",
             "13 (52.0 %)        page                 index.htm\n",
             "  grew             100 ->     300  (+200)  grows.txt\n",
             "  appeared           0 ->      20  (+20)  comes.txt\n",
             "  disappeared       10 ->       0  (-10)  0x",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // find gives the first occurrence. grows.txt at 300 bytes must be listed before index.htm.
    EXPECT_LT(r.out.find("grows.txt"), r.out.find("index.htm")) << "largest first";

    // In this run the names come from --definitions, not from a symbol file.
    const RunResult json = tamarquill({"size", i.p.dir.file("new.kvb"), "--json", "--compare",
                                       i.p.dir.file("old.kvb"), "--definitions", i.p.dir.file("defs.kvd")});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["length"], i.p.dir.read("new.kvb").size());
    // files[0] is the largest file, so the list is sorted in JSON as well as in text.
    EXPECT_EQ(j["files"][0]["name"], "grows.txt");
    EXPECT_EQ(j["files"][0]["bytes"], 300);
    // The first change is the grew row, in the same order as the text report.
    EXPECT_EQ(j["compare"]["changes"][0]["change"], "grew");
    EXPECT_EQ(j["compare"]["changes"][0]["name"], "grows.txt");
}

TEST(Size, ASiteThatFitsOnlyAsHttpFilesIsNamedFromItsDefinitions) {
    Project p{"temp db 25\r\n"};
    // A 60000-byte stylesheet. Per the test's name, the site then fits only when made with
    // --http-files. make is given no -o, and the commands below read out.kvb.
    p.dir.write("site/big.css", std::string(60000, 'b'));
    const RunResult made = tamarquill({"make", "-q", p.dir.file("defs.kvd"), "--http-files"});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* command : {"size", "inspect"}) {
        const RunResult r =
            tamarquill({command, p.dir.file("out.kvb"), "--definitions", p.dir.file("defs.kvd")});
        EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
        EXPECT_NE(r.out.find("big.css"), std::string::npos) << command << "\n" << r.out;
    }
}

// Without --symbols or --definitions, size and inspect take the symbol file beside the image, as the
// emulator does; one that cannot be read or has gone stale is said and names only what agrees.
TEST(Size, TheSymbolFileBesideTheImageNamesItsFiles) {
    // Images writes new.kvb.json. The file looked for beside the image is new.symbols.json, so the
    // first loop runs before any such file exists.
    Images i;
    const std::string image = i.p.dir.file("new.kvb"), beside = i.p.dir.file("new.symbols.json");
    for (const char* command : {"size", "inspect"}) {
        const RunResult bare = tamarquill({command, image});
        // Without a symbol file, no file can be shown by name.
        EXPECT_EQ(bare.out.find("grows.txt"), std::string::npos) << command << ": no file beside yet";
    }
    std::filesystem::copy_file(i.p.dir.file("new.kvb.json"), beside);
    for (const char* command : {"size", "inspect"}) {
        const RunResult named = tamarquill({command, image});
        EXPECT_EQ(named.status, 0) << command << "\n" << named.err;
        EXPECT_NE(named.out.find("grows.txt"), std::string::npos) << command << "\n" << named.out;
        // A symbol file that matches the image is used without a word on stderr.
        EXPECT_EQ(named.err, "") << command;
    }
    // The symbol file of the older image: what moved is said and left unnamed, the rest named.
    std::filesystem::copy_file(i.p.dir.file("old.kvb.json"), beside,
                               std::filesystem::copy_options::overwrite_existing);
    const RunResult stale = tamarquill({"size", image});
    EXPECT_EQ(stale.status, 0) << stale.err;
    // The old image's symbols disagree over the files that changed. The warning names the file
    // beside the image, and the run still succeeds.
    EXPECT_NE(stale.err.find("tamarquill size: " + beside + ": file "), std::string::npos) << stale.err;
    i.p.dir.write("new.symbols.json", "not json");
    // Text that is not JSON: inspect still succeeds and says that names go by hashes.
    const RunResult damaged = tamarquill({"inspect", image});
    EXPECT_EQ(damaged.status, 0) << damaged.err;
    EXPECT_NE(damaged.err.find("tamarquill inspect: symbol file not used, names go by hashes: "),
              std::string::npos)
        << damaged.err;
}

TEST(Size, BudgetsFailOnlyWhenTheImageIsOver) {
    Images i;
    // Exact size in bytes. A budget of exactly this passes; one byte less fails, "1 over".
    const auto length = static_cast<long long>(i.p.dir.read("new.kvb").size());
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"size", i.p.dir.file("new.kvb"), "--budget", std::to_string(length)}, 0, ""},
        {{"size", i.p.dir.file("new.kvb"), "--budget", std::to_string(length - 1)},
         1,
         "tamarquill size: " + i.p.dir.file("new.kvb") + ": the image is " + std::to_string(length) +
             " bytes, 1 over the budget of " + std::to_string(length - 1) + " bytes\n"},
        {{"size", i.p.dir.file("new.kvb"), "--budget", "2%"}, 1, "(2% of 49152)\n"},
        {{"size", i.p.dir.file("new.kvb"), "--budget", "50%", "--json"}, 0, ""},
        {{"make", i.p.dir.file("defs.kvd"), "-q", "--budget", "100"}, 1, "over the budget of 100 bytes: "},
        {{"make", i.p.dir.file("defs.kvd"), "-q", "--budget", "90%"}, 0, ""},
        {{"size", i.p.dir.file("missing.kvb")}, 1, "Cannot open image file"},
        {{"size", i.p.dir.file("new.kvb"), "--budget", "-5"}, 2, "--budget needs a number of bytes"},
    };
    for (const auto& c : cases) {
        const RunResult r = tamarquill(c.args);
        // The last argument is streamed so a failure shows which case failed.
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        // An empty expected message means stderr must be empty. Otherwise the message only has to
        // appear somewhere in stderr.
        if (c.err.empty())
            EXPECT_EQ(r.err, "") << c.args.back();
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_TRUE(i.p.hasImage()) << "a make over its budget still writes the image";
}

// A file that inspect refuses (cut short, foreign, too long) has no figures that a budget could judge.
TEST(Size, RefusesWhatInspectRefuses) {
    Images i;
    const std::string good = i.p.dir.read("new.kvb");
    // 49153 bytes, filled from each index by a fixed formula so that every run gets the same
    // bytes. The expected message quotes that length.
    std::string noise(49153, '\0');
    for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<char>((k * 2654435761u) >> 13);
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"cut to 100 bytes", good.substr(0, 100), "the image ends inside the configuration block"},
        {"cut in the data", good.substr(0, good.size() - 2), "the terminator gives the end address"},
        {"noise", noise, "the file is 49153 bytes long"},
    };
    for (const auto& c : cases) {
        i.p.dir.write("bad.kvb", c.bytes);
        // The bad file is read three ways: with a budget, as JSON, and as the --compare side. Each
        // must fail with status 1 and no stdout.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"size", i.p.dir.file("bad.kvb"), "--budget", "90%"},
                 {"size", i.p.dir.file("bad.kvb"), "--json"},
                 {"size", i.p.dir.file("new.kvb"), "--compare", i.p.dir.file("bad.kvb")}}) {
            const RunResult r = tamarquill(args);
            EXPECT_EQ(r.status, 1) << c.what << " " << args.back();
            EXPECT_EQ(r.out, "") << c.what;
            // Even as the --compare side, the message begins with bad.kvb, not new.kvb.
            EXPECT_TRUE(r.err.starts_with("tamarquill size: " + i.p.dir.file("bad.kvb") + ": 0x")) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
            // size refuses exactly what inspect refuses.
            EXPECT_EQ(tamarquill({"inspect", i.p.dir.file("bad.kvb")}).status, 1) << c.what;
        }
    }
}

}  // namespace
}  // namespace brindlecor::testing
