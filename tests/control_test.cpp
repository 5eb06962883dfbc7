// `brindlecorpc serve --control-port` end to end: objects named from a symbol file (given, or beside the
// image, read again on reload), read and written over the control interface and seen on the device's pages,
// the event stream, the token, and the refusals of options, damaged symbol files and a busy port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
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

#include "builder/http_files/body_compressor.h"
#include "builder/http_files/http_answer.h"
#include "server/emulation/image_fixture.h"
#include "symbol_file/json/symbol_file_text.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"

namespace brindlecor::testing {
namespace {

using Json = nlohmann::json;

// A page that shows temp (Byte, 0x40) and msg (String of 6, 0x48), and a form handler.
std::string siteImage(const char* tempName = "temp") {
    // RAM 0x40 holds 0x19, which is 25, so pages first show T=25, and RAM 0x48 holds "hello". The
    // page's bytes are given with an explicit length of 15 because they contain zero bytes, which
    // would end a C string early. tempName lets a test give the first object another name.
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
    // Only the objects are filled in. The device name stays empty and the file list is written as
    // "[]".
    SymbolTable table;
    for (SymbolObject& o : objects) {
        // Every object that is not a String gets "db", whatever its type code, and every object is
        // made bidirectional.
        o.typeWord = o.typeCode == image::kTypeString ? "ds" : "db";
        o.direction = image::kBidirectional;
    }
    table.objects = std::move(objects);
    return symbols::symbolFileText(table);
}

struct Reply {
    int status = 0;
    std::string body;
    // Parses without exceptions: a body that is not JSON gives a discarded value, so a test fails
    // on its comparison instead of aborting.
    Json json() const { return Json::parse(body, nullptr, false); }
};

// A request as a script sends it; headers (whole lines) take the place of those it would send by default.
Reply call(int port, const std::string& method, const std::string& target, const std::string& body = "",
           const std::string& token = "", const std::string& headers = "") {
    // Connection: close asks the server to end the connection after its answer, and the reply is
    // read until that close.
    std::string request = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
    // A Host or Content-Type line in headers takes the place of the default one. Any other header
    // line is simply added, and Authorization is still added when a token is given.
    if (headers.find("Host:") == std::string::npos)
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    if (headers.find("Content-Type:") == std::string::npos) request += "Content-Type: application/json\r\n";
    // Content-Length always comes after the caller's headers and always gives the real size of the
    // body.
    request += headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const int fd = connectTo(port);
    // A failed connect gives status 0 and an empty body.
    if (fd < 0) return {};
    sendAll(fd, request + body);
    bool closed = false;
    const std::string response = readToClose(fd, closed);
    close(fd);
    Reply reply;
    // The status code sits at characters 9 to 11 of "HTTP/1.1 200 OK". A response of 12 characters
    // or fewer leaves the status at 0.
    if (response.size() > 12) reply.status = std::stoi(response.substr(9, 3));
    const size_t end = response.find("\r\n\r\n");
    // Without a blank line ending the head, the body stays empty.
    if (end != std::string::npos) reply.body = response.substr(end + 4);
    return reply;
}

// An open event stream: what has arrived, read on demand.
class EventStream {
  public:
    // The request has no Connection: close, so the stream stays open for later calls to waitFor.
    EventStream(int port, const std::string& target, const std::string& headers = "") : fd_(connectTo(port)) {
        sendAll(fd_, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                         headers + "\r\n");
    }
    ~EventStream() { close(fd_); }
    // Waits until what arrived holds the text.
    bool waitFor(const std::string& text) {
        // Waits at most ten seconds in total, however that time is split across reads. received_
        // keeps everything that has arrived, so a later call can also find text that came earlier.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // Gives up once the deadline has passed, or when poll times out or fails.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // A connection closed by the server, or a failed read, also ends the wait with false.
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
        // An extra argument beginning with "DIR/" names a file in this server's own temporary
        // directory, which exists only once the constructor runs.
        for (std::string& a : extra) args.push_back(a.find("DIR/") == 0 ? dir.file(a.substr(4)) : a);
        program = std::make_unique<BackgroundProgram>(
            programPath("brindlecorpc"), args, std::vector<std::string>{"XDG_CONFIG_HOME=" + dir.path()});
        // started stays false if the line with the device's URL never appears. Each test checks it
        // before anything else.
        started = program->waitForOutput("http://127.0.0.1:" + std::to_string(ports.http) + "/\n");
    }
    std::string page() {
        const std::string response = httpGet(ports.http, "/");
        return response.substr(response.find("\r\n\r\n") + 4);
    }
    // Members are built in declaration order before the constructor body runs, so the directory,
    // the ports and the control port all exist when the body uses them.
    TempDir dir;
    ServePorts ports;
    int control = freePort();
    std::unique_ptr<BackgroundProgram> program;
    bool started = false;
};

TEST(ControlInterface, NamesFromTheSymbolFileAndWritesThatPagesShow) {
    TempDir symbols;
    // msg is placed at 0x49 here while the image has it at 0x48. That entry therefore matches
    // nothing, is listed under its hash instead of a name, and the mismatch is reported once on
    // stderr.
    SymbolObject moved = symbolFor("msg", 0x49, 6, 0x27);
    symbols.write("names.json", symbolText({symbolFor("temp", 0x40, 1, 0x21), moved}));
    Served s({"--symbols", symbols.file("names.json")});
    ASSERT_TRUE(s.started) << s.program->err();

    // Lists both objects in the image's order, each with its current value.
    const Json objects = call(s.control, "GET", "/api/objects").json();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["name"], "temp");
    EXPECT_EQ(objects[0]["value"], 25);
    EXPECT_EQ(objects[1]["name"], "0x0246C784") << "the entry that disagrees names nothing";
    EXPECT_EQ(occurrences(s.program->err(), "object msg (0x0246C784): address 0x0049, the image has 0x0048"),
              1u)
        << s.program->err();

    // Subscribes to object changes only. Waiting for ": open" makes sure the stream is in place
    // before the writes that follow.
    EventStream events(s.control, "/api/events?kinds=objects");
    ASSERT_TRUE(events.waitFor(": open\n\n"));
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/temp", R"({"value": 42})").status, 200);
    // An object with no name can still be written by its hash.
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/0x0246C784", R"({"value": "hi"})").status, 200);
    EXPECT_EQ(s.page(), "T=42 M=hi");
    // A request to the form handler changes temp as well. The event marks its source as form,
    // while writes over the control interface are marked bench.
    httpGet(s.ports.http, "/set.kvi?temp=7");
    EXPECT_TRUE(events.waitFor(R"("new":7,"old":42,"source":"form")")) << events.received();
    EXPECT_NE(events.received().find(R"("name":"temp","new":42,"old":25,"source":"bench")"),
              std::string::npos);

    // 256 is one more than a byte can hold.
    const Reply refused = call(s.control, "PUT", "/api/objects/temp", R"({"value": 256})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["reason"], "out-of-range");
    // A body of 100000 bytes is refused as too large, before it is parsed.
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/temp", std::string(100000, ' ')).status, 413);
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/nosuch", R"({"value": 1})").status, 404);
    EXPECT_EQ(s.page(), "T=7 M=hi") << "nothing refused was written";
    // After the reset the page shows the image's initial values again, 25 and hello.
    EXPECT_EQ(call(s.control, "POST", "/api/reset").status, 200);
    EXPECT_EQ(s.page(), "T=25 M=hello");
    EXPECT_EQ(s.program->stop(), 0);
}

TEST(ControlInterface, TheFileBesideTheImageIsReadAgainWithItAndADamagedOneIsRefused) {
    Served s({"--reload-on-change"});
    // The damaged file is written before the image is replaced, so the reload that follows finds
    // it.
    s.dir.write("site.symbols.json", "{\"format\": ");
    // A damaged file beside the image, read with the image when it is rewritten.
    s.dir.write("site.kvb.new", siteImage());
    // rename replaces the image in a single step, so the server never reads a half-written file.
    std::filesystem::rename(s.dir.file("site.kvb.new"), s.dir.file("site.kvb"));
    ASSERT_TRUE(s.started);
    ASSERT_TRUE(waitUntil([&] {
        return s.program->err().find("site.symbols.json: not JSON") != std::string::npos;
    })) << s.program->err();
    // With no usable symbol file, the object answers to its name but is listed under its hash.
    EXPECT_EQ(call(s.control, "GET", "/api/objects/temp").json()["name"], "0x03B5BF26")
        << "found by the name the device looks up, but not named";
    EXPECT_EQ(s.page(), "T=25 M=hello") << "the device serves on";

    // The make writes the image, then its symbol file: both are read.
    s.dir.write("site.kvb.new", siteImage("heat"));
    std::filesystem::rename(s.dir.file("site.kvb.new"), s.dir.file("site.kvb"));
    s.dir.write("site.symbols.json.new",
                symbolText({symbolFor("heat", 0x40, 1, 0x21), symbolFor("msg", 0x48, 6, 0x27)}));
    std::filesystem::rename(s.dir.file("site.symbols.json.new"), s.dir.file("site.symbols.json"));
    // The check is polled, because the image and its symbol file arrive one after the other.
    EXPECT_TRUE(
        waitUntil([&] { return call(s.control, "GET", "/api/objects").json()[0]["name"] == "heat"; }));
    EXPECT_EQ(call(s.control, "GET", "/api/objects/msg").json()["value"], "hello");
    // The damaged file is reported once, and the good one adds no second report.
    EXPECT_EQ(occurrences(s.program->err(), "not JSON"), 1u) << s.program->err();
    EXPECT_EQ(s.program->stop(), 0);
}

TEST(ControlInterface, LiveReloadPutsAScriptIntoHtmlPagesThatHearsOfReloads) {
    Served s({"--reload-on-change", "--live-reload", "--control-token", "t"});
    ASSERT_TRUE(s.started) << s.program->err();
    // The script connects back to the control port using the page's own protocol.
    const std::string script =
        "<script>(function(){var s=new EventSource(location.protocol+\"//\"+\"127.0.0.1\"+\":" +
        std::to_string(s.control) + "/live-reload\");";
    // The script must come right after the page's 12-character text "T=25 M=hello".
    EXPECT_EQ(s.page().find(script), std::string("T=25 M=hello").size()) << s.page();
    EXPECT_EQ(httpGet(s.ports.http, "/temp").find("<script>"), std::string::npos) << "a value is no page";

    // The stream a page listens on needs no token, and says that the image changed and nothing else: not
    // its path, not a visit.
    EventStream reloads(s.control, "/live-reload",
                        "Origin: http://127.0.0.1:" + std::to_string(s.ports.http) + "\r\n");
    // No token is sent, yet the stream opens. Its answer also allows every origin.
    ASSERT_TRUE(reloads.waitFor(": open\n\n"));
    EXPECT_NE(reloads.received().find("Access-Control-Allow-Origin: *"), std::string::npos);
    httpGet(s.ports.http, "/");
    s.dir.write("site.kvb.new", siteImage());
    std::filesystem::rename(s.dir.file("site.kvb.new"), s.dir.file("site.kvb"));
    ASSERT_TRUE(reloads.waitFor("data: reload\n\n")) << reloads.received();
    // Removes the HTTP head. What remains must be the open comment and then only reload events, as
    // many as the watcher produced.
    std::string data = reloads.received().substr(reloads.received().find("\r\n\r\n") + 4);
    ASSERT_TRUE(data.starts_with(": open\n\n")) << data;
    // 8 is the length of ": open\n\n", and 14 is the length of "data: reload\n\n".
    data.erase(0, 8);
    while (data.starts_with("data: reload\n\n")) data.erase(0, 14);
    EXPECT_EQ(data, "") << reloads.received();
    // The event API itself still needs the token.
    EXPECT_EQ(call(s.control, "GET", "/api/events").status, 401);
}

// A page and a style sheet as `make --http-files` stores them: the page gzipped, both as whole answers.
std::string storedSite(const std::string& page, const std::string& css) {
    // The page is gzipped and wrapped in a whole HTTP/1.0 answer whose Content-Length is the
    // compressed size. The style sheet is stored as an answer without compression.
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
    // The page is sent without Content-Encoding, and its Content-Length must match the body that
    // is actually sent.
    EXPECT_EQ(header.find("Content-Encoding"), std::string::npos) << header;
    EXPECT_NE(header.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
        << header;
    // The script must come straight after "stored", where "</body>" was.
    EXPECT_EQ(body.find("<body>stored<script>"), page.find("<body>")) << body;
    EXPECT_EQ(httpGet(s.ports.http, "/ui/kit.css").find("<script>"), std::string::npos);

    EventStream reloads(s.control, "/live-reload");
    ASSERT_TRUE(reloads.waitFor(": open\n\n"));
    auto replace = [&s](const std::string& image) {
        s.dir.write("site.kvb.new", image);
        std::filesystem::rename(s.dir.file("site.kvb.new"), s.dir.file("site.kvb"));
    };
    // Only the style sheet differs from the image being served, which gives one "stylesheet
    // changed" event.
    replace(storedSite(page, "p{color:red}"));
    ASSERT_TRUE(reloads.waitFor("data: stylesheet changed\n\n")) << reloads.received();
    // A trailing space changes the page itself, so this replacement gives a reload.
    replace(storedSite(page + " ", "p{color:red}"));
    ASSERT_TRUE(reloads.waitFor("data: reload\n\n")) << reloads.received();
    // Exactly two events in all, one for each replacement.
    EXPECT_EQ(occurrences(reloads.received(), "data: "), 2u) << reloads.received();
}

// The device answers GET only; what it ignores is explained once per method and path on stderr, and on
// the event stream with every such request.
TEST(ControlInterface, AnIgnoredRequestIsExplainedOncePerPathAndOnTheStream) {
    Served s({});
    ASSERT_TRUE(s.started) << s.program->err();
    EventStream events(s.control, "/api/events?kinds=requests");
    ASSERT_TRUE(events.waitFor(": open\n\n"));
    // Each POST carries the 6-byte body "temp=1". The socket is closed without reading any answer.
    for (const char* target : {"/set.kvi", "/set.kvi?temp=2", "/other.kvi"}) {
        const int fd = connectTo(s.ports.http);
        sendAll(fd, std::string("POST ") + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 6\r\n\r\ntemp=1");
        close(fd);
    }
    // The backslashes are the JSON escapes of the quotes, as the reason arrives inside an event.
    const std::string reason =
        R"(POST /set.kvi ignored: the device answers GET only; make the form method=\"get\")";
    // Waits for the event of the last request first, then for the reason.
    ASSERT_TRUE(events.waitFor("POST /other.kvi ignored")) << events.received();
    ASSERT_TRUE(events.waitFor(R"("reason":")" + reason)) << events.received();
    EXPECT_TRUE(
        waitUntil([&] { return s.program->err().find("POST /other.kvi ignored") != std::string::npos; }));
    // Two POSTs went to /set.kvi, with and without a query, yet stderr explains that method and
    // path only once.
    EXPECT_EQ(occurrences(s.program->err(), "brindlecorpc serve: POST /set.kvi"), 1u) << s.program->err();
    EXPECT_EQ(s.page(), "T=25 M=hello") << "nothing was written";
}

TEST(ControlInterface, TheTokenGuardsItAndBadOptionsOrABusyPortAreRefused) {
    // A missing symbol file is reported, and the server starts all the same.
    Served s({"--control-token", "s3cret", "--symbols", "DIR/missing.json"});
    ASSERT_TRUE(s.started) << s.program->err();
    EXPECT_NE(s.program->err().find("missing.json"), std::string::npos) << s.program->err();
    // A request with no token, or with a wrong one, gets 401.
    EXPECT_EQ(call(s.control, "GET", "/api/objects").status, 401);
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/temp", R"({"value": 1})", "wrong").status, 401);
    EXPECT_EQ(call(s.control, "GET", "/api/objects/temp", "", "s3cret").json()["value"], 25);
    EXPECT_EQ(s.page(), "T=25 M=hello");

    // Another server cannot have the same control port: it serves without one and says why.
    ServePorts ports;
    std::vector<std::string> args = ports.serveArgs(s.dir.file("site.kvb"));
    args.insert(args.end(), {"--control-port", std::to_string(s.control)});
    // A second server with a web port of its own, asked for the same control port, still starts
    // and serves the page.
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
        // Each bad combination is a usage error with status 2.
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

// What a web page can make a browser send: a page that a DNS server sent to this computer (another Host),
// a page of another site or of the device's own port (another Origin), a plain form (another type). Each is
// refused and nothing is done.
TEST(ControlInterface, NoWebPageCanDriveIt) {
    Served s({});
    ASSERT_TRUE(s.started) << s.program->err();
    const std::string port = std::to_string(s.control);
    const std::string device = "http://127.0.0.1:" + std::to_string(s.ports.http);
    const struct {
        std::string method, target, headers;
        int status;
        std::string reason;
    } cases[] = {
        {"PUT", "/api/objects/temp", "Host: evil.example:" + port + "\r\n", 403, "foreign-host"},
        {"POST", "/api/reset", "Host: evil.example:" + port + "\r\n", 403, "foreign-host"},
        {"PUT", "/api/objects/temp", "Origin: " + device + "\r\n", 403, "foreign-origin"},
        {"POST", "/api/reset", "Origin: https://evil.example\r\n", 403, "foreign-origin"},
        {"GET", "/api/events", "Origin: " + device + "\r\n", 403, "foreign-origin"},
        {"POST", "/api/reset", "Content-Type: text/plain\r\n", 415, "not-json"},
        {"PUT", "/api/objects/temp", "Content-Type: application/x-www-form-urlencoded\r\n", 415, "not-json"},
    };
    // A first write that succeeds shows that the interface works before the refusals are tried.
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/temp", R"({"value": 42})").status, 200);
    for (const auto& c : cases) {
        // Every refused request carries a write or a reset that would change the page if it were
        // acted on.
        const Reply r = call(s.control, c.method, c.target, R"({"value": 7})", "", c.headers);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.headers;
        EXPECT_EQ(r.json()["reason"], c.reason) << c.method << " " << c.headers;
    }
    EXPECT_EQ(s.page(), "T=42 M=hello") << "nothing was written, nothing reset";
    // "localhost" is accepted as a Host, as well as 127.0.0.1.
    EXPECT_EQ(call(s.control, "PUT", "/api/objects/temp", R"({"value": 43})", "",
                   "Host: localhost:" + port + "\r\n")
                  .status,
              200);
    EXPECT_EQ(s.page(), "T=43 M=hello");
    EXPECT_EQ(s.program->stop(), 0);
}

// A request whose token is wrong or whose body is too large is answered as soon as its head is in, and the
// connection closed, however much body follows or is announced.
TEST(ControlInterface, LimitsAreJudgedBeforeTheBody) {
    Served s({"--control-token", "s3cret"});
    ASSERT_TRUE(s.started) << s.program->err();
    const std::string head =
        "PUT /api/objects/temp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.control) +
        "\r\nContent-Type: application/json\r\nContent-Length: 1000000000000\r\n";
    // A wrong token gets 401. The right token still gets 413, because of the length.
    for (const auto& [token, status] : {std::pair{"wrong", "HTTP/1.1 401 "}, {"s3cret", "HTTP/1.1 413 "}}) {
        const int fd = connectTo(s.control);
        ASSERT_TRUE(sendAll(fd, head + "Authorization: Bearer " + token + "\r\n\r\n"));
        // A body keeps coming until the server closes; the answer is there all the same.
        const std::string chunk(64 * 1024, 'x');
        // Sends without blocking until the socket buffers are full or the server closes the
        // connection. MSG_NOSIGNAL keeps a closed connection from ending the test with SIGPIPE.
        while (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
        }
        bool closed = false;
        const std::string answer = readToClose(fd, closed);
        close(fd);
        EXPECT_TRUE(answer.starts_with(status)) << answer;
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(call(s.control, "GET", "/api/objects/temp", "", "s3cret").json()["value"], 25);
    EXPECT_EQ(s.program->stop(), 0);
}

TEST(ControlInterface, SilentAndHalfSentConnectionsAreClosed) {
    Served s({});
    ASSERT_TRUE(s.started) << s.program->err();
    const int silent = connectTo(s.control);
    const int halfSent = connectTo(s.control);
    ASSERT_TRUE(sendAll(halfSent, "GET /api/objects HTTP/1.1\r\nHost: 127.0.0.1"));
    bool closed = false;
    // A connection that sends nothing is closed with no answer.
    EXPECT_EQ(readToClose(silent, closed), "");
    EXPECT_TRUE(closed);
    // A connection that sends only part of a head is also closed with no answer.
    EXPECT_EQ(readToClose(halfSent, closed, 1000), "");
    EXPECT_TRUE(closed);
    close(silent);
    close(halfSent);
    EXPECT_EQ(s.program->stop(), 0);
}

// How many descriptors a process holds now.
size_t descriptors(pid_t pid) {
    // Counts the entries of /proc/PID/fd, one for each open descriptor.
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++n;
    return n;
}

// A thousand connections that say nothing and two hundred that ask for the event stream: the interface
// holds a bounded number of them, and the device's own port answers every request as before.
TEST(ControlInterface, TheDevicePortHoldsUnderAThousandControlConnections) {
    // Raises this process's soft limit on descriptors to the hard limit, so that it can hold 1200
    // sockets.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    Served s({});
    ASSERT_TRUE(s.started) << s.program->err();
    const size_t before = descriptors(s.program->pid());
    std::vector<int> held;
    for (int i = 0; i < 1000; ++i) {
        // Non-blocking sockets, so connect returns at once. Nothing is ever sent on them.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(s.control));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        held.push_back(fd);
        // The device's page is checked every hundred connections while they pile up.
        if (i % 100 == 0) {
            EXPECT_EQ(s.page(), "T=25 M=hello") << i;
        }
    }
    std::vector<std::unique_ptr<EventStream>> subscribers;
    for (int i = 0; i < 200; ++i) {
        subscribers.push_back(std::make_unique<EventStream>(s.control, "/api/events"));
        if (i % 20 == 0) {
            EXPECT_EQ(s.page(), "T=25 M=hello") << i;
        }
    }
    // Only streams whose answer begins with 200 OK count. There must be at least one and at most
    // 64.
    int streams = 0;
    for (auto& subscriber : subscribers)
        if (subscriber->waitFor("\r\n\r\n") && subscriber->received().starts_with("HTTP/1.1 200 OK"))
            ++streams;
    EXPECT_GT(streams, 0);
    EXPECT_LE(streams, 64);
    // The server may hold at most 130 descriptors more than it held before the connections.
    EXPECT_LE(descriptors(s.program->pid()), before + 130) << "a bounded number of connections";
    for (int i = 0; i < 20; ++i) {
        // Form writes through the device's port must still land and show on the page under all
        // these connections.
        httpGet(s.ports.http, "/set.kvi?temp=" + std::to_string(i));
        EXPECT_EQ(s.page(), "T=" + std::to_string(i) + " M=hello");
    }
    for (const int fd : held) close(fd);
    EXPECT_EQ(s.program->stop(), 0);
}

}  // namespace
}  // namespace brindlecor::testing
