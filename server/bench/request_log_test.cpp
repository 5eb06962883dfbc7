/*
 * Checks the parsing helpers on raw bytes and the ring's behaviour: a listener hears of each
 * request only once it is complete, the oldest are forgotten past kRequestLogSize, recordsFrom
 * reads from a number on, and requests that were only counted leave no records.
 */
#include "server/bench/request_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlecor::server {
namespace {

TEST(RequestLog, ReadsPathAndStatusFromTheBytesAsTheyCame) {
    struct Case {
        std::string request;
        // nullptr marks the case whose expected path is built in the loop below.
        const char* path;
    } cases[] = {
        {"GET /Index.HTM?x=1 HTTP/1.0\r\nHost: a\r\n\r\n", "/Index.HTM?x=1"},
        {"GET /a\r\n\r\n", "/a"},
        {"POST /form HTTP/1.1\r\n", "/form"},
        {"GET", ""},
        {"garbage\r\nGET /x HTTP/1.0", ""},
        {"GET /" + std::string(400, 'a') + " HTTP/1.0", nullptr},
    };
    for (const auto& c : cases) {
        // The target is cut at kLoggedPathSize bytes counted from after the space: "/" and 255
        // a's.
        const std::string expected = c.path ? c.path : "/" + std::string(kLoggedPathSize - 1, 'a');
        EXPECT_EQ(requestTarget(c.request), expected) << c.request.substr(0, 30);
    }
    EXPECT_EQ(responseStatus("HTTP/1.0 404 Not Found\r\n"), 404);
    EXPECT_EQ(responseStatus("HTTP/1.0 200 OK"), 200);
    EXPECT_EQ(responseStatus("<html>HTTP/1.0 200"), 0) << "the device's own answers have no status line";
    EXPECT_EQ(responseStatus("HTTP/1.0 2x0"), 0);
    EXPECT_EQ(responseStatus("42\r\n"), 0);
}

TEST(RequestLog, KeepsTheLast500AndTellsOfEachOnceComplete) {
    RequestLog log;
    std::vector<std::string> told;
    log.setListener([&](const RequestRecord& r) {
        told.push_back(std::to_string(r.number) + " " + r.visitor + " " + r.path + " " +
                       httpAnswerName(r.answer) + " " + std::to_string(r.status) + " " +
                       std::to_string(r.bytesSent));
    });
    const uint64_t page = log.record(1000, "10.0.0.1", "GET /index.htm HTTP/1.0", HttpAnswer::Page,
                                     "HTTP/1.0 200 OK\r\n\r\nhello", true);
    // Not responding, so this request is complete at once and is told before the page.
    log.record(1001, "10.0.0.2", "PUT /x HTTP/1.0", HttpAnswer::NotRequest, "", false);
    EXPECT_EQ(told, std::vector<std::string>{"2 10.0.0.2 /x ignored 0 0"})
        << "the page's bytes are not sent yet";
    log.sent(page, 12);
    log.sent(page, 99);  // once only
    // Only the first sent() reaches the listener, with its 12 bytes.
    EXPECT_EQ(told.back(), "1 10.0.0.1 /index.htm page 200 12");
    EXPECT_EQ(told.size(), 2u);

    // These take numbers 3 to 602; the 500 kept are 103 to 602, whose paths run from /n100 to
    // /n599.
    for (int i = 0; i < 600; ++i)
        log.record(2000 + i, "10.0.0.3", "GET /n" + std::to_string(i) + " HTTP/1.0", HttpAnswer::NotFound,
                   "HTTP/1.0 404 Not Found", true);
    log.sent(page, 1);  // long forgotten
    const std::vector<RequestRecord> kept = log.records();
    ASSERT_EQ(kept.size(), kRequestLogSize);
    EXPECT_EQ(log.total(), 602u);
    EXPECT_EQ(kept.front().number, 103u);
    EXPECT_EQ(kept.front().path, "/n100");
    EXPECT_EQ(kept.back().path, "/n599");
    // 2000 plus the last i, 599.
    EXPECT_EQ(kept.back().timeMs, 2599);
    EXPECT_EQ(kept.back().status, 404);
    // No sent() came for it, so it stays incomplete and was never told.
    EXPECT_FALSE(kept.back().complete);
    EXPECT_EQ(told.size(), 2u);

    // A reader that has seen the others reads from a number on: the rest of those kept, oldest first.
    const std::vector<RequestRecord> rest = log.recordsFrom(600);
    // Numbers 600, 601 and 602, the last three recorded.
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest.front().number, 600u);
    EXPECT_EQ(rest.back().path, "/n599");
    EXPECT_EQ(log.recordsFrom(7).front().number, 103u) << "forgotten numbers give the oldest kept";
    // 603 is next_, a number not yet issued.
    EXPECT_TRUE(log.recordsFrom(603).empty());

    // Requests only counted (nobody reads) have no record to give.
    RequestLog counted;
    counted.keepRecords(false);
    counted.count();
    counted.count();
    EXPECT_EQ(counted.total(), 2u);
    // record() never ran, so the ring was never allocated and there is nothing to read.
    EXPECT_TRUE(counted.records().empty());
}

}  // namespace
}  // namespace brindlecor::server
