// `tamarquill make --http-files` as a user meets it: a plain make writes the image it always wrote, whatever
// unrelated options come with it; with the option every static file answers through `brindlecorpc serve`
// with a complete HTTP header and a body that gives back the file, pages with references stay as they were,
// and the image is smaller.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/program.h"
#include "tests/support/project.h"

namespace brindlecor::testing {
namespace {

namespace fs = std::filesystem;

// Joins `times` copies of `text`; zero or a negative count gives an empty string. The page tests
// also use it to rebuild the body they expect back for about.htm.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Bytes no compressor makes smaller (and, as it happens, no "^").
std::string noise(size_t n) {
    std::string out;
    // A fixed seed, so every run writes the same bytes and the images stay comparable between
    // makes.
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < n; ++i) {
        // One 32-bit xorshift step with shifts 13, 17 and 5; the state is never zero after the
        // seed, so the sequence does not collapse to zeros.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        // Only the low byte of each state is kept.
        out += static_cast<char>(x);
    }
    return out;
}

// A project whose definitions hold one object, `temp`, and a site mixing a page and a form with
// `^temp^` references, pages and files that use "^" without a reference, a file that does not
// compress, and a file under admin beside an empty passwordrequired.
struct Site {
    Project project{"temp db 25\r\n"};
    std::map<std::string, std::string> files = {
        {"index.htm", "<p>Temp: ^temp^ C</p>" + repeated("<p>filler text</p>", 40)},
        {"about.htm", repeated("<p>a^^b: no reference here</p>", 30)},
        {"style.css", repeated("body { margin: 0; } /* ^ */\n", 60)},
        {"app.js", repeated("function f(a) { return a ^ 1; }\n", 50)},
        {"logo.png", "^" + noise(300) + "^"},
        {"note.txt", "1^2^^3"},
        {"blob.xyz", repeated("z", 400)},
        {"set.kvi", "set ^temp^"},
        {"admin/passwordrequired", ""},
        {"admin/secret.css", repeated("p { color: red; }\n", 40)},
    };
    Site() {
        for (const auto& [path, bytes] : files) project.dir.write("site/" + path, bytes);
    }
    // Options go after `-o` and the image, so each call can add its own; the default image name is
    // out.kvb, and other names keep an earlier image for comparison.
    RunResult make(std::vector<std::string> options, const std::string& image = "out.kvb") const {
        std::vector<std::string> args = {"make", project.dir.file("defs.kvd"), "-o", project.dir.file(image)};
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(programPath("tamarquill"), args);
    }
};

// Serves one image with the given `--page-headers` value on free ports, with settings kept in the
// test's folder. `started` is true only once the server printed its exact URL line; check it
// before calling `get`.
class Served {
  public:
    Served(const TempDir& dir, const std::string& image, const std::string& headers) {
        std::vector<std::string> args = ports.serveArgs(dir.file(image));
        args.insert(args.end(), {"--page-headers", headers});
        program = std::make_unique<BackgroundProgram>(
            programPath("brindlecorpc"), args, std::vector<std::string>{"XDG_CONFIG_HOME=" + dir.path()});
        // Waits for the whole line, port and newline included, so a partly written line does not
        // count as started.
        started = program->waitForOutput("http://127.0.0.1:" + std::to_string(ports.http) + "/\n");
    }
    std::string get(const std::string& path) const { return httpGet(ports.http, "/" + path); }
    ServePorts ports;
    std::unique_ptr<BackgroundProgram> program;
    bool started = false;
};

// out.kvb is kept as the reference, and each run with unrelated options writes other.kvb so the
// two can be compared byte for byte.
TEST(HttpFiles, WithoutTheOptionTheImageIsTheSameWhateverElseIsAsked) {
    Site site;
    ASSERT_EQ(site.make({}).status, 0);
    const std::string plain = site.project.dir.read("out.kvb");
    const std::vector<std::vector<std::string>> unrelated = {
        {"--quiet"},
        {"--symbols", site.project.dir.file("out.json")},
        {"--depfile", site.project.dir.file("out.d")},
        {"--budget", "100%"},
        {"--budget", "49152", "--quiet"},
    };
    for (const auto& options : unrelated) {
        const RunResult made = site.make(options, "other.kvb");
        // `options.front()` only labels which set of options failed.
        EXPECT_EQ(made.status, 0) << options.front() << made.err;
        EXPECT_EQ(site.project.dir.read("other.kvb"), plain) << options.front();
    }
}

// The header lines of an answer by name, and its body.
struct Answer {
    std::string status;
    std::map<std::string, std::string> header;
    std::string body;
};

// Splits a raw response at its blank line. For "HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody" the status is
// the first line, `at` walks from one "\r\n" to the next until the blank line, giving header A =
// "b", and the body is "body". Without a blank line every field stays empty. Lines without ": "
// are skipped, and a repeated name keeps its last value.
Answer parse(const std::string& response) {
    Answer a;
    const size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos) return a;
    a.body = response.substr(end + 4);
    size_t at = response.find("\r\n");
    a.status = response.substr(0, at);
    while (at < end) {
        const size_t next = response.find("\r\n", at + 2);
        const std::string line = response.substr(at + 2, next - at - 2);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) a.header[line.substr(0, colon)] = line.substr(colon + 2);
        at = next;
    }
    return a;
}

TEST(HttpFiles, StaticFilesAnswerWholeAndPagesWithReferencesStayAsTheyWere) {
    Site site;
    // The same site made without the option gives the image to compare size and answers against.
    ASSERT_EQ(site.make({}, "plain.kvb").status, 0);
    const RunResult made = site.make({"--http-files", "--max-age", "600"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_LT(site.project.dir.read("out.kvb").size(), site.project.dir.read("plain.kvb").size());
    EXPECT_NE(made.out.find("  css: 1 file, 1 gzipped, "), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("pages without references stored as static answers: about.htm\r\n"),
              std::string::npos)
        << made.out;

    // index.htm and set.kvi hold references and are left out here; they are compared against the
    // plain image below.
    const struct {
        std::string path, type;
        bool gzipped;
    } answers[] = {
        {"about.htm", "text/html", true},           {"style.css", "text/css", true},
        {"app.js", "application/javascript", true}, {"logo.png", "image/png", false},
        {"note.txt", "text/plain", false},          {"blob.xyz", "application/octet-stream", true},
    };
    // Both page-header modes are tried. The two servers are made and stopped in each round, so
    // ports are not shared between rounds.
    for (const char* headers : {"off", "on"}) {
        Served http(site.project.dir, "out.kvb", headers), plain(site.project.dir, "plain.kvb", headers);
        ASSERT_TRUE(http.started && plain.started) << http.program->err() << plain.program->err();
        for (const auto& expected : answers) {
            const std::string where = expected.path + " with page headers " + headers;
            Answer a = parse(http.get(expected.path));
            EXPECT_EQ(a.status, "HTTP/1.0 200 OK") << where;
            EXPECT_EQ(a.header["Content-Type"], expected.type) << where;
            // For a gzipped answer the length must match the compressed bytes received, not the
            // original file.
            EXPECT_EQ(a.header["Content-Length"], std::to_string(a.body.size())) << where;
            EXPECT_EQ(a.header["Cache-Control"], "max-age=600") << where;
            EXPECT_EQ(a.header.count("Content-Encoding"), expected.gzipped ? 1u : 0u) << where;
            std::string body = a.body;
            if (expected.gzipped) {
                // The compressed body goes to gzip on standard input and the output is the
                // decompressed file.
                const RunResult gunzip = runProgram("/bin/gzip", {"-dc"}, a.body);
                EXPECT_EQ(gunzip.status, 0) << where;
                body = gunzip.out;
            }
            // In a page without references "^^" comes back as a single "^", so about.htm's
            // expected body is rebuilt with one "^"; every other file must come back exactly as
            // written.
            const std::string original = expected.path == "about.htm"
                                             ? repeated("<p>a^b: no reference here</p>", 30)
                                             : site.files.at(expected.path);
            EXPECT_EQ(body, original) << where;
        }
        // Pages with references, a form with a query, a file under admin and the name of an object
        // must answer byte for byte as the plain image does.
        for (const char* same : {"index.htm", "set.kvi?temp=7", "admin/secret.css", "temp"})
            EXPECT_EQ(http.get(same), plain.get(same)) << same << " with page headers " << headers;
    }
}

// Bad option values end the make with status 2. A file whose name holds a control character does
// not stop the make: it is only warned about.
TEST(HttpFiles, RefusedOptionsAndAWarnedName) {
    Site site;
    const struct {
        std::vector<std::string> options;
        std::string error;
    } refused[] = {
        {{"--max-age", "60"}, "--max-age needs --http-files"},
        {{"--http-files", "--max-age", "-1"}, "--max-age needs a number of seconds 0-31536000, not '-1'"},
        {{"--budget", "101%"}, "--budget needs a number of bytes or a percentage such as 90%, not '101%'"},
    };
    for (const auto& c : refused) {
        const RunResult r = site.make(c.options);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    site.project.dir.write("site/odd\x01.css", repeated("a { }\n", 100));
    const RunResult made = site.make({"--http-files"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(
        made.err.find("stored as it stands, without an HTTP header: its name holds a control character"),
        std::string::npos)
        << made.err;
}

// The gzip of each body is kept under $XDG_CACHE_HOME for the next make; whatever the cache holds, the
// image is the one an uncached make writes: warm, after an edit, with every entry damaged, and beside
// another make that shares the cache.
TEST(HttpFiles, ACachedMakeWritesTheImageAnUncachedMakeWrites) {
    TempDir dir;
    // A copy of the greenhouse example, so the edit below does not touch the source tree.
    fs::copy(std::string(BRINDLECOR_SOURCE_DIR) + "/examples/greenhouse", dir.file("gh"),
             fs::copy_options::recursive);
    // Each cache name is its own XDG_CACHE_HOME under the test folder, so "cold", "fresh" and
    // "shared" never see each other's entries.
    auto make = [&dir](const std::string& cache, const std::string& image) {
        return runProgram(
            programPath("tamarquill"),
            {"make", dir.file("gh/greenhouse.kvd"), "--http-files", "-q", "-o", dir.file(image)}, "",
            {"XDG_CACHE_HOME=" + dir.file(cache)});
    };
    auto entries = [&dir](const std::string& cache) {
        std::vector<fs::path> found;
        // `directory_iterator` throws if the gzip folder was never created, so an empty cache
        // fails the test.
        for (const auto& e : fs::directory_iterator(dir.file(cache + "/tamarquill/gzip")))
            found.push_back(e.path());
        return found;
    };
    ASSERT_EQ(make("cold", "cold.kvb").status, 0);
    const std::string cold = dir.read("cold.kvb");
    EXPECT_FALSE(entries("cold").empty());
    // The second make over the same cache reads its entries and must write the same image.
    ASSERT_EQ(make("cold", "warm.kvb").status, 0);
    EXPECT_EQ(dir.read("warm.kvb"), cold);

    // The appended rule changes the style sheet's compressed body, so its cache entry no longer
    // matches. The uncached make in "fresh" gives the image to expect.
    dir.write("gh/site/ui/kit.css", dir.read("gh/site/ui/kit.css") + "\n.added { color: teal; }\n");
    ASSERT_EQ(make("cold", "edited.kvb").status, 0);
    ASSERT_EQ(make("fresh", "edited-uncached.kvb").status, 0);
    EXPECT_EQ(dir.read("edited.kvb"), dir.read("edited-uncached.kvb"));
    EXPECT_NE(dir.read("edited.kvb"), cold);

    // Halving every entry leaves each one unreadable as stored; the make must still write the
    // uncached image.
    for (const fs::path& entry : entries("cold")) fs::resize_file(entry, fs::file_size(entry) / 2);
    ASSERT_EQ(make("cold", "damaged.kvb").status, 0);
    EXPECT_EQ(dir.read("damaged.kvb"), dir.read("edited-uncached.kvb"));

    // Two makes at once, sharing one cold cache.
    BackgroundProgram other(
        programPath("tamarquill"),
        {"make", dir.file("gh/greenhouse.kvd"), "--http-files", "-q", "-o", dir.file("a.kvb")},
        {"XDG_CACHE_HOME=" + dir.file("shared")});
    const RunResult second = make("shared", "b.kvb");
    EXPECT_EQ(other.stop(0), 0);
    EXPECT_EQ(second.status, 0);
    // The site was last changed by the edit, so both images must equal the uncached one made after
    // it.
    EXPECT_EQ(dir.read("a.kvb"), dir.read("edited-uncached.kvb"));
    EXPECT_EQ(dir.read("b.kvb"), dir.read("edited-uncached.kvb"));
}

// A watch build's answers ask the browser again every time, unless --max-age says otherwise; an edit of a
// style sheet reaches the image.
TEST(HttpFiles, WatchBuildsAskTheBrowserAgainEveryTime) {
    Site site;
    // The first round runs without `--max-age` and also checks a rebuild after an edit; the second
    // round checks that `--max-age` replaces no-cache.
    for (const bool maxAge : {false, true}) {
        std::vector<std::string> args = {
            "make", "--watch", site.project.dir.file("defs.kvd"),   "--http-files",
            "-q",   "-o",      site.project.dir.file("watched.kvb")};
        if (maxAge) args.insert(args.end(), {"--max-age", "60"});
        BackgroundProgram watch(programPath("tamarquill"), args);
        ASSERT_TRUE(watch.waitForOutput("image written")) << watch.err();
        const std::string image = site.project.dir.read("watched.kvb");
        // about.htm, style.css, app.js, logo.png, note.txt and blob.xyz are stored as answers.
        EXPECT_EQ(occurrences(image, "Cache-Control: no-cache\r\n"), maxAge ? 0u : 6u);
        EXPECT_EQ(occurrences(image, "Cache-Control: max-age=60\r\n"), maxAge ? 6u : 0u);
        if (!maxAge) {
            // The edit happens only in the first round; the watch must notice it and write the
            // image a second time.
            site.project.dir.write("site/style.css", "p { color: teal; }");
            ASSERT_TRUE(waitUntil([&] { return occurrences(watch.out(), "image written") == 2; }))
                << watch.out();
            EXPECT_NE(site.project.dir.read("watched.kvb").find("p { color: teal; }"), std::string::npos);
        }
        EXPECT_EQ(watch.stop(), 0);
    }
}

}  // namespace
}  // namespace brindlecor::testing
