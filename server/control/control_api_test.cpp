#include "server/control/control_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/emulation/http_site_fixture.h"

namespace brindlecor::server {
namespace {

using brindlecor::testing::httpSiteFixture;
using brindlecor::testing::symbolFor;
using Json = nlohmann::json;

// The HTTP test site, temp and greeting named, behind an interface that asks for a token.
struct Api {
    // The test expects loadImage to give a false result for the fixture's bytes, and every test
    // starts from that loaded image.
    Api() {
        EXPECT_FALSE(device.loadImage(httpSiteFixture().bytes()));
        // The second and third arguments are the object's address and size, as the listing shows:
        // temp reads back with address 64 (0x40) and size 1.
        bench.attachNames({symbolFor("temp", 0x40, 1, 0x21), symbolFor("greeting", 0x48, 4, 0x27),
                           symbolFor("level", 0x42, 2, 0x22)});
        api.listenOn("127.0.0.1", 8081);
    }
    // A request as a script on this computer sends it.
    static ControlRequest request(std::string method, std::string path, std::string body = "",
                                  std::vector<std::pair<std::string, std::string>> query = {},
                                  std::string authorization = "Bearer s3cret") {
        ControlRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.body = std::move(body);
        // The declared length tracks the body, so the length checks see what was really sent; a
        // body of kMaxControlBody + 1 spaces is refused with 413.
        r.declaredLength = r.body.size();
        r.query = std::move(query);
        r.authorization = std::move(authorization);
        r.host = "127.0.0.1:8081";
        // Without this type every PUT and POST would be refused with 415 before its body is looked
        // at.
        r.contentType = "application/json";
        return r;
    }
    ControlAnswer ask(std::string method, std::string path, std::string body = "",
                      std::vector<std::pair<std::string, std::string>> query = {},
                      std::string authorization = "Bearer s3cret") {
        return api.handle(request(std::move(method), std::move(path), std::move(body), std::move(query),
                                  std::move(authorization)));
    }
    // nlohmann's parse throws on anything that is not JSON, so a plain-text answer fails the test
    // loudly; it is never called on a stream answer, whose body is "".
    Json json(const ControlAnswer& a) { return Json::parse(a.body); }

    // Members are built in the order they are declared, so the device and both logs exist before
    // the bench that refers to them, and the bench exists before the api.
    Device device;
    RequestLog requests;
    SerialLog serial;
    DeviceBench bench{device, requests, serial};
    ControlApi api{bench, "s3cret"};
};

TEST(ControlApi, ListsReadsAndWritesObjectsByName) {
    Api a;
    const ControlAnswer list = a.ask("GET", "/api/objects");
    ASSERT_EQ(list.status, 200);
    const Json objects = a.json(list);
    // Seven objects come back, more than the three attached names; one without a name is listed
    // under the hashKey of its hash.
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(
        objects[0],
        Json::parse(R"({"name":"temp","hash":"0x03B5BF26","type":"Byte","type_code":1,"address":64,"size":1,
                              "value":200,"output_only":false,"secured":false})"));
    EXPECT_EQ(objects[2]["name"], hashKey(deviceHashOf("total"))) << "without a name, by hash";
    EXPECT_EQ(objects[2]["value"], INT32_MIN);
    EXPECT_EQ(objects[3]["value"], "Hi");

    // Every write is read back through GET. A bool true reads back as 1, and the text "7f" written
    // to code reads back as the number 127.
    struct Case {
        std::string key;
        std::string body;
        Json value;  // read back
    } writes[] = {
        {"temp", R"({"value": 7})", 7},
        {"level", R"({"value": -300})", -300},
        {"greeting", R"({"value": "Zoë"})", "Zoë"},
        {"lamp", R"({"value": true})", 1},
        {"code", R"({"value": "7f"})", 127},
        {hashKey(deviceHashOf("total")), R"({"value": 2147483647})", 2147483647},
    };
    for (const Case& c : writes) {
        const ControlAnswer w = a.ask("PUT", "/api/objects/" + c.key, c.body);
        EXPECT_EQ(w.status, 200) << c.key << " " << w.body;
        EXPECT_EQ(a.json(a.ask("GET", "/api/objects/" + c.key))["value"], c.value) << c.key;
    }
    // The two-byte UTF-8 ë lands as the single byte 0xEB at 0x4A, so "Zoë" fits in greeting's four
    // bytes.
    EXPECT_EQ(a.device.ram[0x48], 'Z');
    EXPECT_EQ(a.device.ram[0x4A], 0xEB) << "a text goes to RAM as the device's own bytes";
}

TEST(ControlApi, RefusesBadRequestsWithAReasonAndWritesNothing) {
    Api a;
    // RAM and the status flag are copied and cleared first, so the end of the test can show that
    // no refused request changed either one.
    const auto ram = a.device.ram;
    a.device.status = 0;
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        int status;
        std::string reason;
    } cases[] = {
        {"PUT", "/api/objects/nosuch", R"({"value": 1})", 404, "unknown-object"},
        {"GET", "/api/objects/nosuch", "", 404, "unknown-object"},
        {"PUT", "/api/objects/temp", R"({"value": 256})", 400, "out-of-range"},
        {"PUT", "/api/objects/temp", R"({"value": -1})", 400, "out-of-range"},
        {"PUT", "/api/objects/temp", R"({"value": 1.5})", 400, "not-whole"},
        {"PUT", "/api/objects/temp", R"({"value": 18446744073709551615})", 400, "out-of-range"},
        {"PUT", "/api/objects/temp", R"({"value": "12"})", 400, "wrong-type"},
        {"PUT", "/api/objects/temp", R"({"value": [1]})", 400, "wrong-type"},
        {"PUT", "/api/objects/greeting", R"({"value": 5})", 400, "wrong-type"},
        {"PUT", "/api/objects/greeting", R"({"value": "hello"})", 400, "too-long"},
        {"PUT", "/api/objects/greeting", R"({"value": "a→b"})", 400, "wrong-type"},
        {"PUT", "/api/objects/level", R"({"value": 32768})", 400, "out-of-range"},
        {"PUT", "/api/objects/temp", R"({"value": )", 400, "malformed-json"},
        {"PUT", "/api/objects/temp", R"({"velue": 1})", 400, "missing-value"},
        {"PUT", "/api/objects/temp", R"(7)", 400, "missing-value"},
        {"PUT", "/api/objects/edge", R"({"value": 1})", 400, "no-value"},  // would pass the top of RAM
        {"PUT", "/api/objects/temp", std::string(kMaxControlBody + 1, ' '), 413, "too-large"},
        {"DELETE", "/api/objects/temp", "", 405, "method-not-allowed"},
        {"GET", "/api/reset", "", 405, "method-not-allowed"},
        {"GET", "/api/nothing", "", 404, "not-found"},
    };
    // Every refusal, whatever its status, must carry a JSON body with both a machine "reason" and
    // a non-empty human "error".
    for (const Case& c : cases) {
        const ControlAnswer answer = a.ask(c.method, c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 40);
        const Json body = a.json(answer);
        EXPECT_EQ(body["reason"], c.reason) << c.path << " " << c.body.substr(0, 40);
        EXPECT_FALSE(body["error"].get<std::string>().empty());
    }
    // Said as the client wrote it.
    EXPECT_EQ(a.json(a.ask("PUT", "/api/objects/temp", R"({"value": 18446744073709551615})"))["error"],
              "18446744073709551615 is out of range for a Byte object (0 to 255)");
    // The snowman in the path is echoed back unchanged in the message.
    EXPECT_EQ(a.json(a.ask("GET", "/api/objects/\u2603"))["error"], "no object is named \u2603");
    EXPECT_EQ(a.json(a.ask("PUT", "/api/objects/\u2603", R"({"value": 1})"))["error"],
              "no object is named \u2603");
    // A 405 on an object path lists the methods that path takes.
    EXPECT_EQ(a.ask("DELETE", "/api/objects/temp").headers,
              (std::vector<std::pair<std::string, std::string>>{{"Allow", "GET, PUT"}}));
    EXPECT_EQ(a.device.ram, ram);
    EXPECT_EQ(a.device.status, 0) << "the change flag is untouched";
}

TEST(ControlApi, TheTokenIsAskedForEverywhereButTheLiveReloadStream) {
    Api a;
    // Each of these fails: no header, a wrong token, a token one character short, another scheme,
    // or the bare token without a scheme.
    for (const char* authorization : {"", "Bearer wrong", "Bearer s3cre", "Basic s3cret", "s3cret"}) {
        const ControlAnswer answer = a.ask("PUT", "/api/objects/temp", R"({"value": 1})", {}, authorization);
        EXPECT_EQ(answer.status, 401) << authorization;
        EXPECT_EQ(answer.headers.front().first, "WWW-Authenticate");
    }
    // 200 is temp's value from the image, so none of the refused writes reached RAM.
    EXPECT_EQ(a.device.ram[0x40], 200);
    // The scheme word is matched without regard to case, so "bearer" is accepted.
    EXPECT_EQ(a.ask("GET", "/api/objects/temp", "", {}, "bearer s3cret").status, 200);
    // The live-reload path is answered as a stream even with no Authorization at all.
    const ControlAnswer live = a.ask("GET", std::string(kLiveReloadPath), "", {}, "");
    EXPECT_TRUE(live.stream);
    EXPECT_EQ(live.kinds, kLiveReloadStream);

    // With an empty token no Authorization is needed. The Host must still name the interface, so
    // listenOn is called here too.
    ControlApi open(a.bench, "");
    open.listenOn("127.0.0.1", 8081);
    EXPECT_EQ(open.handle(Api::request("GET", "/api/objects/temp", "", {}, "")).status, 200)
        << "without a token, none is asked for";
}

// What a web page can make a browser send, and what a client may not send at all, is refused from the head
// alone, before any byte of a body, and nothing is done.
TEST(ControlApi, RefusesForeignHostsAndOriginsAndWritesThatAreNotJson) {
    Api a;
    // Writing 9 first means a reset, which restores the image's 200, or a write of 7 would both
    // change RAM and be caught by the check below.
    a.ask("PUT", "/api/objects/temp", R"({"value": 9})");
    const auto ram = a.device.ram;
    struct Case {
        std::string what;
        std::function<void(ControlRequest&)> change;
        // Status 0 means judge lets the request go on. Such a request is not passed on to handle,
        // so nothing is written for it.
        int status;  // 0: none, the request may go on
        std::string reason;
    } cases[] = {
        {"a script's write", [](ControlRequest&) {}, 0, ""},
        {"DNS rebinding", [](ControlRequest& r) { r.host = "evil.example:8081"; }, 403, "foreign-host"},
        {"a loopback name", [](ControlRequest& r) { r.host = "localhost:8081"; }, 0, ""},
        {"another port", [](ControlRequest& r) { r.host = "127.0.0.1:8080"; }, 403, "foreign-host"},
        {"no Host in HTTP/1.1", [](ControlRequest& r) { r.host.reset(); }, 400, "bad-request"},
        {"no Host in HTTP/1.0",
         [](ControlRequest& r) {
             r.host.reset();
             r.http10 = true;
         },
         0, ""},
        {"a page of the device's port", [](ControlRequest& r) { r.origin = "http://127.0.0.1:8080"; }, 403,
         "foreign-origin"},
        {"a page elsewhere", [](ControlRequest& r) { r.origin = "https://evil.example"; }, 403,
         "foreign-origin"},
        {"a sandboxed page", [](ControlRequest& r) { r.origin = "null"; }, 403, "foreign-origin"},
        {"its own origin", [](ControlRequest& r) { r.origin = "http://localhost:8081"; }, 0, ""},
        {"a plain form", [](ControlRequest& r) { r.contentType = "text/plain"; }, 415, "not-json"},
        {"no type", [](ControlRequest& r) { r.contentType = ""; }, 415, "not-json"},
        {"JSON with a charset", [](ControlRequest& r) { r.contentType = "Application/JSON ; charset=utf-8"; },
         0, ""},
        {"a wrong token", [](ControlRequest& r) { r.authorization = "Bearer wrong"; }, 401, "unauthorized"},
        {"a terabyte", [](ControlRequest& r) { r.declaredLength = 1000000000000; }, 413, "too-large"},
        {"a body of unknown length", [](ControlRequest& r) { r.chunked = true; }, 411, "length-required"},
    };
    // PUT writes an object and POST resets the device. The same head checks must hold for both,
    // since a form can send either.
    for (const char* method : {"PUT", "POST"}) {
        for (const Case& c : cases) {
            ControlRequest head =
                Api::request(method, method == std::string("PUT") ? "/api/objects/temp" : "/api/reset");
            // The head comes without its body, as it does when judged on arrival; 12 is the length
            // of {"value": 7}, the body added below when the request is judged again whole.
            head.body.clear();
            head.declaredLength = 12;
            c.change(head);
            const std::optional<ControlAnswer> refused = a.api.judge(head);
            EXPECT_EQ(refused ? refused->status : 0, c.status) << method << " " << c.what;
            if (refused) {
                EXPECT_EQ(a.json(*refused)["reason"], c.reason) << c.what;
                head.body = R"({"value": 7})";
                // handle must refuse the whole request for the same reason judge refused its head.
                EXPECT_EQ(a.api.handle(head).status, c.status) << "judged again whole: " << c.what;
            }
        }
    }
    // Only refused requests were handled, so RAM must still hold the state after the write of 9.
    EXPECT_EQ(a.device.ram, ram) << "nothing refused was written or reset";
    ControlRequest read = Api::request("GET", "/api/objects/temp");
    read.origin = "http://evil.example";
    // A foreign Origin is refused on reads and on the event stream too, not only on writes.
    EXPECT_EQ(a.api.handle(read).status, 403) << "nor read, nor streamed";
    read.path = "/api/events";
    EXPECT_EQ(a.api.handle(read).status, 403);

    // The live-reload stream is open to every page, whatever its host, origin or token.
    ControlRequest live;
    live.method = "GET";
    live.path = std::string(kLiveReloadPath);
    // No port, no token and no content type are given, and the stream still opens.
    live.host = "evil.example";
    live.origin = "http://evil.example";
    const ControlAnswer stream = a.api.handle(live);
    EXPECT_TRUE(stream.stream);
    EXPECT_EQ(stream.kinds, kLiveReloadStream);
    // The live-reload path takes GET only.
    live.method = "POST";
    EXPECT_EQ(a.api.handle(live).status, 405);
}

// Both Host and listening address are checked against one port, 8081. A port that is missing (so
// 80), padded with a zero, or followed by text fails.
TEST(ControlApi, TheHostsThatNameTheInterface) {
    const struct {
        const char* host;
        const char* address;
        bool names;
    } cases[] = {
        {"127.0.0.1:8081", "127.0.0.1", true},
        {"LocalHost:8081", "127.0.0.1", true},
        {"app.localhost:8081", "127.0.0.1", true},
        {"127.0.0.2:8081", "127.0.0.1", true},
        {"[::1]:8081", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.1", false},  // port 80
        {"127.0.0.1:08081", "127.0.0.1", false},
        {"127.0.0.1:8081x", "127.0.0.1", false},
        {"localhost.evil.example:8081", "127.0.0.1", false},
        {"evil.example:8081", "127.0.0.1", false},
        {"2130706433:8081", "127.0.0.1", false},  // a name, whatever a resolver makes of it
        {"192.168.1.5:8081", "127.0.0.1", false},
        {"192.168.1.5:8081", "192.168.1.5", true},
        {"192.168.1.6:8081", "192.168.1.5", false},
        {"10.0.0.9:8081", "0.0.0.0", true},
        {"myhost.lan:8081", "0.0.0.0", false},
        {"[fe80::1]:8081", "::", true},
        {"[fe80::1]:8081", "fe80:0::1", true},
        {"[fe80::1]8081", "::", false},
        {"[fe80::1:8081", "::", false},
        {":8081", "0.0.0.0", false},
        {"", "0.0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesTheInterface(c.host, c.address, 8081), c.names) << c.host << " " << c.address;
}

// Address and length accept decimal or 0x hex. Reading exactly up to 0xFFFF passes, while one byte
// past it, a length of 65537, a negative value, a bare "0x" or trailing letters give 400.
TEST(ControlApi, ReadsRamResetsAndOpensEventStreams) {
    Api a;
    struct Case {
        std::string address;
        std::string length;
        int status;
        std::string hex;
    } reads[] = {
        {"0x40", "3", 200, "C800FF"}, {"64", "0", 200, ""},      {"0xFFFF", "1", 200, "00"},
        {"0xFFFF", "2", 400, ""},     {"0x10000", "1", 400, ""}, {"0", "65537", 400, ""},
        {"-1", "1", 400, ""},         {"0x", "1", 400, ""},      {"12a", "1", 400, ""},
    };
    for (const Case& c : reads) {
        const ControlAnswer answer =
            a.ask("GET", "/api/ram", "", {{"address", c.address}, {"length", c.length}});
        EXPECT_EQ(answer.status, c.status) << c.address << " " << c.length << " " << answer.body;
        if (c.status == 200) {
            EXPECT_EQ(a.json(answer)["hex"], c.hex);
        }
    }
    // A read without a length is refused rather than given a default.
    EXPECT_EQ(a.ask("GET", "/api/ram", "", {{"address", "0"}}).status, 400);

    a.ask("PUT", "/api/objects/temp", R"({"value": 9})");
    // A reset brings temp back from the 9 just written to the image's 200.
    EXPECT_EQ(a.ask("POST", "/api/reset").status, 200);
    EXPECT_EQ(a.device.ram[0x40], 200) << "the initial value from the image";

    // Without a kinds query the stream carries every bench event kind.
    EXPECT_EQ(a.ask("GET", "/api/events").kinds, kAllBenchEvents);
    EXPECT_EQ(a.ask("GET", "/api/events", "", {{"kinds", "objects,serial"}}).kinds,
              kObjectEvents | kSerialEvents);
    // One unknown word refuses the whole request with 400, even beside a valid one.
    EXPECT_EQ(a.ask("GET", "/api/events", "", {{"kinds", "objects,bogus"}}).status, 400);
}

TEST(ControlApi, EventsAsOneLineOfJsonEach) {
    DeviceObject temp;
    temp.name = "temp";
    temp.address = 0x40;
    temp.flags = 0x21;
    RequestRecord request;
    request.number = 3;
    request.visitor = "10.0.0.7";
    request.path = "/set.kvi?temp=7";
    request.answer = HttpAnswer::FormHandler;
    request.status = 200;
    request.bytesSent = 120;
    const std::pair<BenchEvent, std::string> cases[] = {
        {ObjectChange{temp, ObjectValue::ofNumber(200), ObjectValue::ofNumber(7), WriteSource::Udp},
         R"({"address":64,"name":"temp","new":7,"old":200,"source":"udp","type":"object"})"},
        {VisitEvent{"10.0.0.7", 12}, R"({"count":12,"type":"visit","visitor":"10.0.0.7"})"},
        {ImageEvent{ImageChange::Reloaded, "site.kvb"},
         R"({"change":"reloaded","path":"site.kvb","type":"image"})"},
        {SerialEvent{SerialDirection::Received, std::string("\xA0\x01", 2)},
         R"({"direction":"received","hex":"A001","text":"\u00a0\u0001","type":"serial"})"},
        {request,
         R"({"answer":"form","bytes":120,"number":3,"path":"/set.kvi?temp=7","status":200,"type":"request","visitor":"10.0.0.7"})"},
    };
    for (const auto& [event, json] : cases) {
        // Both sides are parsed before comparing, so the order of keys in eventJson's output does
        // not matter.
        EXPECT_EQ(Json::parse(eventJson(event)), Json::parse(json)) << json;
        // A frame is the JSON after "data: ", ended by the blank line that closes a Server-Sent
        // Events message.
        EXPECT_EQ(eventStreamFrame(event), "data: " + eventJson(event) + "\n\n");
    }
    // A request the device did not answer as a request carries its reason in the JSON as well.
    RequestRecord ignored;
    ignored.number = 4;
    ignored.path = "/led.kvi";
    ignored.answer = HttpAnswer::NotRequest;
    ignored.reason = "POST /led.kvi ignored: the device answers GET only";
    EXPECT_EQ(Json::parse(eventJson(ignored))["reason"], ignored.reason);
}

// Any page may listen to the live-reload stream: it hears "reload" or "stylesheet changed" and nothing else,
// never the image's path.
TEST(ControlApi, TheLiveReloadStreamSaysReloadOrStylesheetChanged) {
    // Only Reloaded and Downloaded image events make a frame, and the third field picks
    // "stylesheet changed". Opened, visit and serial events make none, and the path never shows in
    // what any page hears.
    const std::pair<BenchEvent, std::string> cases[] = {
        {ImageEvent{ImageChange::Reloaded, "/home/me/client-acme.kvb"}, "data: reload\n\n"},
        {ImageEvent{ImageChange::Reloaded, "/home/me/client-acme.kvb", true}, "data: stylesheet changed\n\n"},
        {ImageEvent{ImageChange::Downloaded, ""}, "data: reload\n\n"},
        {ImageEvent{ImageChange::Opened, "/home/me/client-acme.kvb"}, ""},
        {VisitEvent{"10.0.0.7", 12}, ""},
        {SerialEvent{SerialDirection::Received, "secret"}, ""},
    };
    for (const auto& [event, frame] : cases) EXPECT_EQ(liveReloadFrame(event), frame) << frame;
    // The script joins the quoted bind address and ":8081/live-reload" itself, and tests e.data
    // against "stylesheet changed".
    const std::string script = liveReloadScript("127.0.0.1", 8081);
    EXPECT_NE(script.find("\"127.0.0.1\"+\":8081/live-reload\""), std::string::npos) << script;
    EXPECT_NE(script.find("e.data==\"stylesheet changed\""), std::string::npos) << script;
    EXPECT_NE(liveReloadScript("0.0.0.0", 1).find("location.hostname"), std::string::npos);
}

}  // namespace
}  // namespace brindlecor::server
