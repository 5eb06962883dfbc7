/*
 * Checks ControlApi end to end against a DeviceBench over the HTTP test site image: listing,
 * reading and writing objects by name or by hash, the refusals and their reasons, the bearer token
 * check, RAM reads, reset, and the choice of event streams. Api builds a ready bench and
 * authorizes every request by default, so a test states only what differs. The last two tests need
 * no bench: they check the JSON of each event kind, the Server-Sent Events framing and the text of
 * the live-reload stream and script.
 */
#include "server/shell/control_api.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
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
    // A false result from loadImage is taken as a successful load; the names attached next then
    // find their objects in that image.
    Api() {
        EXPECT_FALSE(device.loadImage(httpSiteFixture().bytes()));
        bench.attachNames({symbolFor("temp", 0x40, 1, 0x21), symbolFor("greeting", 0x48, 4, 0x27),
                           symbolFor("level", 0x42, 2, 0x22)});
    }
    ControlAnswer ask(std::string method, std::string path, std::string body = "",
                      std::vector<std::pair<std::string, std::string>> query = {},
                      std::string authorization = "Bearer s3cret") {
        ControlRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.body = std::move(body);
        // Kept equal to the body's size, so the 413 case's body of kMaxControlBody + 1 spaces is
        // refused whether the size is judged from the header or from the body.
        r.declaredLength = r.body.size();
        r.query = std::move(query);
        // Matches the token given to api below, so every call passes the token check unless a test
        // hands in another header.
        r.authorization = std::move(authorization);
        return api.handle(r);
    }
    Json json(const ControlAnswer& a) { return Json::parse(a.body); }

    Device device;
    RequestLog requests;
    SerialLog serial;
    // Declared after device and the two logs, so they are built before the bench that is given
    // them.
    DeviceBench bench{device, requests, serial};
    ControlApi api{bench, "s3cret"};
};

TEST(ControlApi, ListsReadsAndWritesObjectsByName) {
    Api a;
    const ControlAnswer list = a.ask("GET", "/api/objects");
    ASSERT_EQ(list.status, 200);
    const Json objects = a.json(list);
    // Seven objects although only three are named: the image's others are listed too, "total"
    // under its hash key.
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(
        objects[0],
        Json::parse(R"({"name":"temp","hash":"0x03B5BF26","type":"Byte","type_code":1,"address":64,"size":1,
                              "value":200,"output_only":false,"secured":false})"));
    EXPECT_EQ(objects[2]["name"], hashKey(deviceHashOf("total"))) << "without a name, by hash";
    EXPECT_EQ(objects[2]["value"], INT32_MIN);
    EXPECT_EQ(objects[3]["value"], "Hi");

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
    // Each write is read back through GET, so the case checks both conversions: true reads back as
    // 1, the text "7f" as 127.
    for (const Case& c : writes) {
        const ControlAnswer w = a.ask("PUT", "/api/objects/" + c.key, c.body);
        EXPECT_EQ(w.status, 200) << c.key << " " << w.body;
        EXPECT_EQ(a.json(a.ask("GET", "/api/objects/" + c.key))["value"], c.value) << c.key;
    }
    // "Zoë" takes one byte a character: 'Z' at 0x48, 'o' at 0x49 and 'ë' as 0xEB at 0x4A, not the
    // two bytes UTF-8 gives it.
    EXPECT_EQ(a.device.ram[0x48], 'Z');
    EXPECT_EQ(a.device.ram[0x4A], 0xEB) << "a text goes to RAM as the device's own bytes";
}

TEST(ControlApi, RefusesBadRequestsWithAReasonAndWritesNothing) {
    Api a;
    // A copy of RAM and a zeroed status, compared after the loop, show that no refused request
    // wrote a byte or raised the change flag.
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
    // Every refusal carries a JSON body with a machine reason and a non-empty error text; the
    // one-byte temp refuses 256 and -1, the two-byte level takes -300 but not 32768, and the
    // four-byte greeting refuses the five letters of "hello".
    for (const Case& c : cases) {
        const ControlAnswer answer = a.ask(c.method, c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 40);
        const Json body = a.json(answer);
        EXPECT_EQ(body["reason"], c.reason) << c.path << " " << c.body.substr(0, 40);
        EXPECT_FALSE(body["error"].get<std::string>().empty());
    }
    // A 405 names the methods the path does take.
    EXPECT_EQ(a.ask("DELETE", "/api/objects/temp").headers,
              (std::vector<std::pair<std::string, std::string>>{{"Allow", "GET, PUT"}}));
    EXPECT_EQ(a.device.ram, ram);
    EXPECT_EQ(a.device.status, 0) << "the change flag is untouched";
}

TEST(ControlApi, TheTokenIsAskedForEverywhereButTheLiveReloadStream) {
    Api a;
    // A wrong or cut token, another scheme or a missing scheme are each refused with 401 and a
    // WWW-Authenticate header first, and RAM keeps temp's value of 200.
    for (const char* authorization : {"", "Bearer wrong", "Bearer s3cre", "Basic s3cret", "s3cret"}) {
        const ControlAnswer answer = a.ask("PUT", "/api/objects/temp", R"({"value": 1})", {}, authorization);
        EXPECT_EQ(answer.status, 401) << authorization;
        EXPECT_EQ(answer.headers.front().first, "WWW-Authenticate");
    }
    EXPECT_EQ(a.device.ram[0x40], 200);
    // The scheme word is matched without regard to case; the token itself is not.
    EXPECT_EQ(a.ask("GET", "/api/objects/temp", "", {}, "bearer s3cret").status, 200);
    // The live-reload stream needs no token and carries image events only.
    const ControlAnswer live = a.ask("GET", std::string(kLiveReloadPath), "", {}, "");
    EXPECT_TRUE(live.stream);
    EXPECT_TRUE(live.liveReload);
    EXPECT_EQ(live.kinds, kImageEvents);

    // A second interface on the same bench, with an empty token, serves a request that has no
    // Authorization at all.
    ControlApi open(a.bench, "");
    ControlRequest r;
    r.method = "GET";
    r.path = "/api/objects/temp";
    EXPECT_EQ(open.handle(r).status, 200) << "without a token, none is asked for";
}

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
    // A read without a length is refused as well.
    EXPECT_EQ(a.ask("GET", "/api/ram", "", {{"address", "0"}}).status, 400);

    a.ask("PUT", "/api/objects/temp", R"({"value": 9})");
    // Reset puts back the value the image sets, undoing the write of 9 above.
    EXPECT_EQ(a.ask("POST", "/api/reset").status, 200);
    EXPECT_EQ(a.device.ram[0x40], 200) << "the initial value from the image";

    EXPECT_EQ(a.ask("GET", "/api/events").kinds, kAllBenchEvents);
    EXPECT_EQ(a.ask("GET", "/api/events", "", {{"kinds", "objects,serial"}}).kinds,
              kObjectEvents | kSerialEvents);
    // One unknown word refuses the whole query rather than being skipped.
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
        // Both sides are parsed before comparing, so the order of keys does not matter.
        EXPECT_EQ(Json::parse(eventJson(event)), Json::parse(json)) << json;
        // The frame is the same JSON on one "data: " line ended by a blank line.
        EXPECT_EQ(eventStreamFrame(event), "data: " + eventJson(event) + "\n\n");
    }
    RequestRecord ignored;
    ignored.number = 4;
    ignored.path = "/led.kvi";
    ignored.answer = HttpAnswer::NotRequest;
    ignored.reason = "POST /led.kvi ignored: the device answers GET only";
    // A request record with a reason shows it under "reason".
    EXPECT_EQ(Json::parse(eventJson(ignored))["reason"], ignored.reason);
}

// The stream a page's script listens on says "reload" or "stylesheet changed" and nothing else.
TEST(ControlApi, TheLiveReloadStreamSaysReloadOrStylesheetChanged) {
    const std::pair<BenchEvent, std::string> cases[] = {
        {ImageEvent{ImageChange::Reloaded, "site.kvb"}, "data: reload\n\n"},
        {ImageEvent{ImageChange::Reloaded, "site.kvb", true}, "data: stylesheet changed\n\n"},
        {ImageEvent{ImageChange::Downloaded, ""}, "data: reload\n\n"},
        {ImageEvent{ImageChange::Opened, "site.kvb"}, ""},
        {VisitEvent{"10.0.0.7", 12}, ""},
    };
    // Events the page has no use for, an image merely opened or a visit, give "" so nothing is
    // sent.
    for (const auto& [event, frame] : cases) EXPECT_EQ(liveReloadFrame(event), frame) << frame;
    const std::string script = liveReloadScript("127.0.0.1", 8081);
    EXPECT_NE(script.find("\"127.0.0.1\"+\":8081/live-reload\""), std::string::npos) << script;
    EXPECT_NE(script.find("e.data==\"stylesheet changed\""), std::string::npos) << script;
    // On the every-interface address the script connects to the page's own host instead of that
    // address.
    EXPECT_NE(liveReloadScript("0.0.0.0", 1).find("location.hostname"), std::string::npos);
}

}  // namespace
}  // namespace brindlecor::server
