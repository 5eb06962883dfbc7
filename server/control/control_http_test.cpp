/*
 * Tests control_http through its byte functions alone, without a socket. One full head is checked
 * prefix by prefix, fed to HeadScanner in parts of several sizes, and read field by field. A table
 * of connection and length cases follows, then heads that hit the size limit or are malformed.
 * Last come the exact bytes of an answer and of a stream head.
 */
#include "server/control/control_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace brindlecor::server {
namespace {

using Status = HeadRead::Status;

TEST(ControlHttp, ReadsTheHeadAndWhatItSaysOfTheConnection) {
    // The head mixes letter case in a header name, has a value with blanks to trim, encoded bytes
    // in path and query, a query name with no '=', and an unknown header that is read and dropped.
    const std::string head =
        "PUT /api/objects/caf%C3%A9?kinds=objects%2Cvisits&x HTTP/1.1\r\n"
        "hOST: 127.0.0.1:8081\r\n"
        "Origin:  http://127.0.0.1:8081 \r\n"
        "Authorization: Bearer s3cret\r\n"
        "Content-Type: application/json; charset=utf-8\r\n"
        "Content-Length: 12\r\n"
        "Expect: 100-continue\r\n"
        "X-Other: anything\r\n"
        "\r\n";
    // Every prefix is incomplete; the body that follows is not part of the head.
    for (size_t n = 0; n < head.size(); ++n)
        EXPECT_EQ(readRequestHead(head.substr(0, n)).status, Status::Incomplete) << n;
    // Fed in parts of any size, after blank lines, the end is found where it is.
    const std::string arriving = "\r\n\n" + head + R"({"value": 1})";
    // The parts run from 1 byte to more than the whole buffer. The scanner keeps its place between
    // calls, and each call passes the same text, longer by one part.
    for (const size_t part : {1, 2, 7, 64, 4096}) {
        HeadScanner scanner;
        size_t end = std::string_view::npos;
        // n runs up to arriving.size() + part, so the last call, capped by std::min, sees every
        // byte even when the size is no multiple of the part.
        for (size_t n = part; end == std::string_view::npos && n < arriving.size() + part; n += part)
            end = scanner.scan(std::string_view(arriving).substr(0, std::min(n, arriving.size())));
        // The leading "\r\n\n" is three bytes of skipped lines, so the end lies 3 bytes past where
        // it lies in head alone.
        EXPECT_EQ(end, 3 + head.size()) << part;
    }
    // The body after the blank line is not read: length stops at the head, and r.body stays empty.
    const HeadRead read = readRequestHead(head + R"({"value": 1})");
    ASSERT_EQ(read.status, Status::Complete) << read.problem;
    EXPECT_EQ(read.length, head.size());
    const ControlRequest& r = read.request;
    EXPECT_EQ(r.method, "PUT");
    // %C3%A9 decodes to the two UTF-8 bytes of é.
    EXPECT_EQ(r.path, "/api/objects/café");
    EXPECT_EQ(r.query,
              (std::vector<std::pair<std::string, std::string>>{{"kinds", "objects,visits"}, {"x", ""}}));
    EXPECT_EQ(r.host, "127.0.0.1:8081");
    // The two leading blanks and the trailing blank of the Origin value are trimmed.
    EXPECT_EQ(r.origin, "http://127.0.0.1:8081");
    EXPECT_EQ(r.authorization, "Bearer s3cret");
    EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(r.declaredLength, 12u);
    EXPECT_TRUE(r.keepAlive);
    EXPECT_TRUE(r.expectContinue);
    EXPECT_EQ(r.body, "");

    const struct {
        std::string head;
        bool keepAlive, http10, chunked;
        size_t length;
    } cases[] = {
        {"GET / HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n", false, false, false, 0},
        {"GET / HTTP/1.0\r\n\r\n", false, true, false, 0},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false, true, false, 0},
        {"\r\n\r\nGET / HTTP/1.1\n\n", true, false, false, 0},  // blank lines before it, bare LF
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true, false, true, 0},
        {"PUT / HTTP/1.1\r\nContent-Length: 1000000000000\r\n\r\n", true, false, false, 1000000000000},
        {"PUT / HTTP/1.1\r\nContent-Length: " + std::string(400, '9') + "\r\n\r\n", true, false, false,
         1000000000000000000},
    };
    // "Close" matches among the options whatever its case, HTTP/1.0 never keeps alive even when
    // asked, bare LF ends lines, 10^12 is read exactly and 400 nines come out as 10^18.
    for (const auto& c : cases) {
        const HeadRead h = readRequestHead(c.head);
        ASSERT_EQ(h.status, Status::Complete) << c.head << h.problem;
        EXPECT_EQ(h.request.keepAlive, c.keepAlive) << c.head;
        EXPECT_EQ(h.request.http10, c.http10) << c.head;
        EXPECT_EQ(h.request.chunked, c.chunked) << c.head;
        EXPECT_EQ(h.request.declaredLength, c.length) << c.head;
        EXPECT_FALSE(h.request.host) << c.head;
    }
}

TEST(ControlHttp, RefusesHeadsThatAreTooLargeOrMalformed) {
    // The filler alone is longer than the limit, so no blank line can lie within kMaxControlHead
    // bytes.
    const std::string filler = "X-Filler: " + std::string(kMaxControlHead, 'a');
    EXPECT_EQ(readRequestHead("GET / HTTP/1.1\r\n" + filler).status, Status::TooLarge);
    // 16 bytes of request line, kMaxControlHead - 20 bytes of filler and the 4 bytes of CR LF CR
    // LF make exactly kMaxControlHead.
    EXPECT_EQ(
        readRequestHead("GET / HTTP/1.1\r\n" + filler.substr(0, kMaxControlHead - 20) + "\r\n\r\n").status,
        Status::Complete)
        << "a head of exactly the limit";
    // Blank lines alone never end a head, since none follows a request line, so kMaxControlHead of
    // them is too large.
    EXPECT_EQ(readRequestHead(std::string(kMaxControlHead, '\n')).status, Status::TooLarge);

    // One bad head for each rule: a missing or unknown version, a non-token method, targets not
    // from '/', a raw space or UTF-8 byte, bad escapes, a folded line, a space before the colon, a
    // line with no colon, a control byte, repeated once-only headers and a Content-Length that is
    // not plain digits.
    for (const char* bad : {
             "GET /\r\n\r\n",
             "GET / HTTP/2\r\n\r\n",
             "G(T / HTTP/1.1\r\n\r\n",
             "GET api HTTP/1.1\r\n\r\n",
             "GET http://evil.example/ HTTP/1.1\r\n\r\n",
             "GET /a b HTTP/1.1\r\n\r\n",
             "GET /%zz HTTP/1.1\r\n\r\n",
             "GET /?a=%4 HTTP/1.1\r\n\r\n",
             "GET /\xC3\xA9 HTTP/1.1\r\n\r\n",
             "GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n",
             "GET / HTTP/1.1\r\nHost : a\r\n\r\n",
             "GET / HTTP/1.1\r\nno colon\r\n\r\n",
             "GET / HTTP/1.1\r\nHost: a\x1B]0;x\r\n\r\n",
             "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
             "GET / HTTP/1.1\r\nAuthorization: Bearer a\r\nauthorization: Bearer b\r\n\r\n",
             "PUT / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n",
             "PUT / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
             "PUT / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n",
             "PUT / HTTP/1.1\r\nContent-Length:\r\n\r\n",
         }) {
        const HeadRead h = readRequestHead(bad);
        EXPECT_EQ(h.status, Status::Malformed) << bad;
        EXPECT_FALSE(h.problem.empty()) << bad;
    }
}

TEST(ControlHttp, WritesAnswersAndStreams) {
    ControlAnswer a;
    a.status = 401;
    a.body = R"({"reason":"unauthorized"})";
    a.headers.emplace_back("WWW-Authenticate", "Bearer");
    // Headers come in order: Content-Type, Content-Length (25, the body's bytes), the common
    // headers, the answer's own, then Connection: close.
    EXPECT_EQ(answerBytes(a, false),
              "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 25\r\n"
              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nWWW-Authenticate: Bearer\r\n"
              "Connection: close\r\n\r\n"
              R"({"reason":"unauthorized"})");
    // A reset answer goes out as 200 OK, and with keepOpen set no Connection header is written.
    a = {};
    a.body = "[]";
    EXPECT_EQ(answerBytes(a, true),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n\r\n[]");
    a.headers.emplace_back("Access-Control-Allow-Origin", "*");
    // The stream head carries neither Content-Length nor Connection and ends with the ": open"
    // comment.
    EXPECT_EQ(streamHeadBytes(a),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\nAccess-Control-Allow-Origin: *\r\n\r\n: open\n\n");
}

}  // namespace
}  // namespace brindlecor::server
