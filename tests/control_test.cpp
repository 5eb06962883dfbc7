// `brindlecorpc serve --control-port` end to end: objects named from a symbol file (given, or beside the
// image, read again on reload), read and written over the control interface and seen on the device's pages,
// the event stream, the token, and the refusals of options, damaged symbol files and a busy port.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "builder/image/body_compressor.h"
#include "builder/image/http_answer.h"
#include "server/emulation/image_fixture.h"
#include "symbols/symbol_file_text.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"

namespace brindlecor::testing {
namespace {

using Json = nlohmann::json;

// A page that shows temp (Byte, 0x40) and msg (String of 6, 0x48), and a form handler.
std::string siteImage(const char* tempName = "temp") {
    return ImageFixture()
        .ram(0x40, "\x19")
        .ram(0x48, "hello")
        .object(tempName, 0x40, 1, 0x21)
        .object("msg", 0x48, 6, 0x27)
        .file("index.htm", 0x40, std::string("T=^\x83\x40\x00\x98 M=^\x9E\x06\x48\x00", 15))
        .file("set.kvi", 0x10, "ok")
        .text();
}

// As the make writes them: a type word and a direction for each object.
std::string symbolText(std::vector<SymbolObject> objects) {
    SymbolTable table;
    for (SymbolObject& o : objects) {
        o.typeWord = o.typeCode == image::kTypeString ? "ds" : "db";
        o.direction = image::kBidirectional;
    }
    table.objects = std::move(objects);
    return symbols::symbolFileText(table);
}

struct Reply {
    int status = 0;
    std::string body;
    Json json() const { return Json::parse(body, nullptr, false); }
};

Reply call(int port, const std::string& method, const std::string& target, const std::string& body = "",
           const std::string& token = "") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    request +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const int fd = connectTo(port);
    if (fd < 0) return {};
    sendAll(fd, request + body);
    bool closed = false;
    const std::string response = readToClose(fd, closed);
    close(fd);
    Reply reply;
    if (response.size() > 12) reply.status = std::stoi(response.substr(9, 3));
    const size_t end = response.find("\r\n\r\n");
    if (end != std::string::npos) reply.body = response.substr(end + 4);
    return reply;
}

// An open event stream: what has arrived, read on demand.
class EventStream {
  public:
    EventStream(int port, const std::string& target) : fd_(connectTo(port)) {
        sendAll(fd_, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    ~EventStream() { close(fd_); }
    // Waits until what arrived holds the text.
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            received_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string& received() const { return received_; }

  private:
    int fd_;
    std::string received_;
};

class Served {
  public:
    explicit Served(std::vector<std::string> extra, const std::string& image = siteImage()) {
        dir.write("site.kvb", image);
        std::vector<std::string> args = ports.serveArgs(dir.file("site.kvb"));
        args.insert(args.end(), {"--control-port", std::to_string(control)});
        for (std::string& a : extra) args.push_back(a.find("DIR/") == 0 ? dir.file(a.substr(4)) : a);
        program = std::make_unique<BackgroundProgram>(
            programPath("brindlecorpc"), args, std::vector<std::string>{"XDG_CONFIG_HOME=" + dir.path()});
        started = program->waitForOutput("http://127.0.0.1:" + std::to_string(ports.http) + "/\n");
    }
    std::string page() {
        const std::string response = httpGet(ports.http, "/");
        return response.substr(response.find("\r\n\r\n") + 4);
    }
    TempDir dir;
    ServePorts ports;
    int control = freePort();
    std::unique_ptr<BackgroundProgram> program;
    bool started = false;
};

TEST(ControlInterface, NamesFromTheSymbolFileAndWritesThatPagesShow) {
    TempDir symbols;
    SymbolObject moved = symbolFor("msg", 0x49, 6, 0x27);
    symbols.write("names.json", symbolText({symbolFor("temp", 0x40, 1, 0x21), moved}));
    Served s({"--symbols", symbols.file("names.json")});
    ASSERT_TRUE(s.started) << s.program->err();

    const Json objects = call(s.control, "GET", "/api/objects").json();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["name"], "temp");
    EXPECT_EQ(objects[0]["value"], 25);
    EXPECT_EQ(objects[1]["name"], "0x0246C784") << "the entry that disagrees names nothing";
    EXPECT_EQ(occurrences(s.program->err(), "object msg (0x0246C784): address 0x0049, the image has 0x0048"),
              1u)
        << s.program->err();

    EventStream events(s.control, "/api/events?kinds=objects");
    ASSERT_TRUE(events.waitFor(": open\n\n"));
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/temp", R"({"value": 42})").status, 200);
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/0x0246C784", R"({"value": "hi"})").status, 200);
    EXPECT_EQ(s.page(), "T=42 M=hi");
    httpGet(s.ports.http, "/set.kvi?temp=7");
    EXPECT_TRUE(events.waitFor(R"("new":7,"old":42,"source":"form")")) << events.received();
    EXPECT_NE(events.received().find(R"("name":"temp","new":42,"old":25,"source":"bench")"),
              std::string::npos);

    const Reply refused = call(s.control, "PUT", "/api/objects/temp", R"({"value": 256})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["reason"], "out-of-range");
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/temp", std::string(100000, ' ')).status, 413);
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/nosuch", R"({"value": 1})").status, 404);
    EXPECT_EQ(s.page(), "T=7 M=hi") << "nothing refused was written";
    EXPECT_EQ(call(s.control, "POST", "/api/reset").status, 200);
    EXPECT_EQ(s.page(), "T=25 M=hello");
    EXPECT_EQ(s.program->stop(), 0);
}

TEST(ControlInterface, TheFileBesideTheImageIsReadAgainWithItAndADamagedOneIsRefused) {
    Served s({"--reload-on-change"});
    s.dir.write("site.symbols.json", "{\"format\": ");
    // A damaged file beside the image, read with the image when it is rewritten.
    s.dir.write("site.kvb.new", siteImage());
    std::filesystem::rename(s.dir.file("site.kvb.new"), s.dir.file("site.kvb"));
    ASSERT_TRUE(s.started);
    ASSERT_TRUE(waitUntil([&] {
        return s.program->err().find("site.symbols.json: not JSON") != std::string::npos;
    })) << s.program->err();
    EXPECT_EQ(call(s.control, "GET", "/api/objects/temp").json()["name"], "0x03B5BF26")
        << "found by the name the device looks up, but not named";
    EXPECT_EQ(s.page(), "T=25 M=hello") << "the device serves on";

    // The make writes the image, then its symbol file: both are read.
    s.dir.write("site.kvb.new", siteImage("heat"));
    std::filesystem::rename(s.dir.file("site.kvb.new"), s.dir.file("site.kvb"));
    s.dir.write("site.symbols.json.new",
                symbolText({symbolFor("heat", 0x40, 1, 0x21), symbolFor("msg", 0x48, 6, 0x27)}));
    std::filesystem::rename(s.dir.file("site.symbols.json.new"), s.dir.file("site.symbols.json"));
    EXPECT_TRUE(
        waitUntil([&] { return call(s.control, "GET", "/api/objects").json()[0]["name"] == "heat"; }));
    EXPECT_EQ(call(s.control, "GET", "/api/objects/msg").json()["value"], "hello");
    EXPECT_EQ(occurrences(s.program->err(), "not JSON"), 1u) << s.program->err();
    EXPECT_EQ(s.program->stop(), 0);
}

TEST(ControlInterface, LiveReloadPutsAScriptIntoHtmlPagesThatHearsOfReloads) {
    Served s({"--reload-on-change", "--live-reload", "--control-token", "t"});
    ASSERT_TRUE(s.started) << s.program->err();
    const std::string script =
        "<script>(function(){var s=new EventSource(location.protocol+\"//\"+\"127.0.0.1\"+\":" +
        std::to_string(s.control) + "/live-reload\");";
    EXPECT_EQ(s.page().find(script), std::string("T=25 M=hello").size()) << s.page();
    EXPECT_EQ(httpGet(s.ports.http, "/temp").find("<script>"), std::string::npos) << "a value is no page";

    // The stream a page listens on needs no token; it tells of the image only.
    EventStream reloads(s.control, "/live-reload");
    ASSERT_TRUE(reloads.waitFor(": open\n\n"));
    EXPECT_NE(reloads.received().find("Access-Control-Allow-Origin: *"), std::string::npos);
    httpGet(s.ports.http, "/");
    s.dir.write("site.kvb.new", siteImage());
    std::filesystem::rename(s.dir.file("site.kvb.new"), s.dir.file("site.kvb"));
    EXPECT_TRUE(reloads.waitFor("data: reload\n\n")) << reloads.received();
    EXPECT_EQ(reloads.received().find("visit"), std::string::npos);
    EXPECT_EQ(call(s.control, "GET", "/api/events").status, 401);
}

// A page and a style sheet as `make --http-files` stores them: the page gzipped, both as whole answers.
std::string storedSite(const std::string& page, const std::string& css) {
    const std::string packed = builder::zlibGzip(page);
    const std::string answer =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(packed.size()) +
        "\r\nCache-Control: no-cache\r\nContent-Encoding: gzip\r\n\r\n" + packed;
    const std::string sheet =
        "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\nContent-Length: " + std::to_string(css.size()) +
        "\r\nCache-Control: no-cache\r\n\r\n" + css;
    return ImageFixture()
        .ram(0x40, "\x19")
        .object("temp", 0x40, 1, 0x21)
        .file("ui/kit.css", 0x40, builder::doubledCarets(sheet))
        .file("index.htm", 0x40, builder::doubledCarets(answer))
        .text();
}

// Every HTML answer gets the script, a page stored gzipped too; a new image in which only style sheets
// changed tells the pages to swap them, any other change to reload.
TEST(ControlInterface, LiveReloadReachesStoredPagesAndSwapsStyleSheetsInPlace) {
    const std::string page = "<html><link rel=stylesheet href=ui/kit.css><body>stored</body></html>";
    Served s({"--reload-on-change", "--live-reload"}, storedSite(page, "p{}"));
    ASSERT_TRUE(s.started) << s.program->err();
    const std::string response = httpGet(s.ports.http, "/");
    const size_t end = response.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << response;
    const std::string header = response.substr(0, end), body = response.substr(end + 4);
    EXPECT_EQ(header.find("Content-Encoding"), std::string::npos) << header;
    EXPECT_NE(header.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
        << header;
    EXPECT_EQ(body.find("<body>stored<script>"), page.find("<body>")) << body;
    EXPECT_EQ(httpGet(s.ports.http, "/ui/kit.css").find("<script>"), std::string::npos);

    EventStream reloads(s.control, "/live-reload");
    ASSERT_TRUE(reloads.waitFor(": open\n\n"));
    auto replace = [&s](const std::string& image) {
        s.dir.write("site.kvb.new", image);
        std::filesystem::rename(s.dir.file("site.kvb.new"), s.dir.file("site.kvb"));
    };
    replace(storedSite(page, "p{color:red}"));
    ASSERT_TRUE(reloads.waitFor("data: stylesheet changed\n\n")) << reloads.received();
    replace(storedSite(page + " ", "p{color:red}"));
    ASSERT_TRUE(reloads.waitFor("data: reload\n\n")) << reloads.received();
    EXPECT_EQ(occurrences(reloads.received(), "data: "), 2u) << reloads.received();
}

// The device answers GET only; what it ignores is explained once per method and path on stderr, and on
// the event stream with every such request.
TEST(ControlInterface, AnIgnoredRequestIsExplainedOncePerPathAndOnTheStream) {
    Served s({});
    ASSERT_TRUE(s.started) << s.program->err();
    EventStream events(s.control, "/api/events?kinds=requests");
    ASSERT_TRUE(events.waitFor(": open\n\n"));
    for (const char* target : {"/set.kvi", "/set.kvi?temp=2", "/other.kvi"}) {
        const int fd = connectTo(s.ports.http);
        sendAll(fd, std::string("POST ") + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 6\r\n\r\ntemp=1");
        close(fd);
    }
    const std::string reason =
        R"(POST /set.kvi ignored: the device answers GET only; make the form method=\"get\")";
    ASSERT_TRUE(events.waitFor("POST /other.kvi ignored")) << events.received();
    ASSERT_TRUE(events.waitFor(R"("reason":")" + reason)) << events.received();
    EXPECT_TRUE(
        waitUntil([&] { return s.program->err().find("POST /other.kvi ignored") != std::string::npos; }));
    EXPECT_EQ(occurrences(s.program->err(), "brindlecorpc serve: POST /set.kvi"), 1u) << s.program->err();
    EXPECT_EQ(s.page(), "T=25 M=hello") << "nothing was written";
}

TEST(ControlInterface, TheTokenGuardsItAndBadOptionsOrABusyPortAreRefused) {
    Served s({"--control-token", "s3cret", "--symbols", "DIR/missing.json"});
    ASSERT_TRUE(s.started) << s.program->err();
    EXPECT_NE(s.program->err().find("missing.json"), std::string::npos) << s.program->err();
    EXPECT_EQ(call(s.control, "GET", "/api/objects").status, 401);
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/temp", R"({"value": 1})", "wrong").status, 401);
    EXPECT_EQ(call(s.control, "GET", "/api/objects/temp", "", "s3cret").json()["value"], 25);
    EXPECT_EQ(s.page(), "T=25 M=hello");

    // Another server cannot have the same control port: it serves without one and says why.
    ServePorts ports;
    std::vector<std::string> args = ports.serveArgs(s.dir.file("site.kvb"));
    args.insert(args.end(), {"--control-port", std::to_string(s.control)});
    BackgroundProgram second(programPath("brindlecorpc"), args, {"XDG_CONFIG_HOME=" + s.dir.path()});
    ASSERT_TRUE(second.waitForOutput("http://127.0.0.1:" + std::to_string(ports.http) + "/\n"))
        << second.err();
    EXPECT_NE(second.err().find("for the control interface"), std::string::npos) << second.err();
    EXPECT_EQ(httpGet(ports.http, "/").substr(httpGet(ports.http, "/").find("\r\n\r\n") + 4), "T=25 M=hello");

    struct Case {
        std::vector<std::string> options;
        std::string said;
    } usage[] = {
        {{"--control-port", "0", "--control-bind", "0.0.0.0"}, "needs --control-token"},
        {{"--control-token", "x"}, "need --control-port"},
        {{"--live-reload", "--page-headers", "off"}, "--live-reload needs page headers"},
        {{"--control-port", "http"}, "--control-port needs a port number"},
    };
    for (const Case& c : usage) {
        std::vector<std::string> a = ports.serveArgs(s.dir.file("site.kvb"));
        a.insert(a.end(), c.options.begin(), c.options.end());
        const RunResult r =
            runProgram(programPath("brindlecorpc"), a, "", {"XDG_CONFIG_HOME=" + s.dir.path()});
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace brindlecor::testing
