/*
 * Tests of HttpResponder that feed request bytes to handle() and compare the outcome, response()
 * or the caller's buffer with the expected bytes. The global operator new is replaced by a
 * counting one, so one test can show that a request allocates nothing once the buffers have grown.
 * Most tests build a Device from a site fixture, then walk a table of cases with a fresh responder
 * per case. The password test keeps one device across its rows, so a form handler's RAM writes
 * carry over to later rows. The free functions contentTypeFor, ignoredRequestReason and
 * ignoredRequestKey are checked by their own tables.
 */
#include "server/emulation/http_responder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "server/emulation/http_site_fixture.h"
#include "server/emulation/image_fixture.h"
#include "server/emulation/page_renderer.h"

// Allocations counted, so that a test can tell that a request allocates nothing (the rest of the program
// is served as ever).
namespace {
// Raised by each call of the operator new below and never reset; a test reads it before and after
// a stretch of code and compares the two.
size_t allocations = 0;
}  // namespace

// Replaces the global operator new for the whole test program. A size of zero asks malloc for one
// byte, since malloc(0) may return null and a new of zero bytes must still give a non-null
// pointer. A failed malloc throws bad_alloc, as operator new must.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// What the operator new above took from malloc goes back to free; the compiler, which sees only a delete
// calling free, would warn of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form also frees, so every delete the library chooses returns the memory to free,
// matching the malloc in operator new.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace brindlecor::server {
namespace {

using brindlecor::testing::httpSiteFixture;
using brindlecor::testing::ImageFixture;
using brindlecor::testing::protectedSiteFixture;

// A std::string, so that table rows can join the plain-file header to a body with +.
const std::string kPlain(kPlainFileHeader);

// Returned by value, so each caller gets a device with its own RAM and a form handler in one case
// cannot change the values another case reads.
Device siteDevice() {
    Device d;
    const auto image = httpSiteFixture()
                           .file("index.htm", 0x40, "Temp: ^\x83\x40\x00\x98 C")
                           .file("a_b", 0x00, "under a_b")
                           .file("set.kvi", 0x10, "ok ^\x83\x40\x00\x98")
                           .file("style.css", 0x40, "p{}")
                           .file("logo.gif", 0x00, "GIF")
                           .bytes();
    // loadImage gives false when the image loads, as every test here expects. EXPECT rather than
    // ASSERT, since ASSERT cannot return from a function that returns a Device.
    EXPECT_FALSE(d.loadImage(image));
    return d;
}

// With headers off, pages and values go out bare. The path matches without regard to case, "/"
// finds index.htm, and a query after a page is dropped. "/a.b" and "/a%2Eb" both reach the file
// a_b. Values end in \r\n. "GET /" with no line end gets the 404 answer, while "GET /\r\n" gets
// index.htm.
TEST(HttpResponder, DesignedAnswersWithoutPageHeaders) {
    struct Case {
        std::string request;
        std::string response;
    } cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", "Temp: 200 C"},
        {"get /index.htm", "Temp: 200 C"},
        {"GET /Index.HTM HTTP/1.1\r\n", "Temp: 200 C"},
        {"GET /?x=1 HTTP/1.1\r\n", "Temp: 200 C"},
        {"GET /\r\n", "Temp: 200 C"},
        {"GET /index.htm\r\n", "Temp: 200 C"},
        {"GET /a%2Eb HTTP/1.0\r\n", kPlain + "under a_b"},
        {"GET /a.b HTTP/1.0\r\n", kPlain + "under a_b"},
        {"GET /index%2ehtm HTTP/1.0\r\n", "Temp: 200 C"},
        {"GET /data.xml?x=1 HTTP/1.0\r\n", "<t>200</t>"},
        {"GET /logo.gif HTTP/1.0\r\n", kPlain + "GIF"},
        {"GET /temp HTTP/1.0\r\n", "200\r\n"},
        {"GET /level HTTP/1.0\r\n", "-1\r\n"},
        {"GET /total HTTP/1.0\r\n", "-2147483648\r\n"},
        {"GET /GREETING HTTP/1.0\r\n", "Hi\r\n"},  // the request is lower-cased, RAM is not
        {"GET /lamp HTTP/1.0\r\n", "1\r\n"},
        {"GET /missing.htm HTTP/1.0\r\n", std::string(kNotFoundResponse)},
        {"GET /", std::string(kNotFoundResponse)},
        {"GET /%", std::string(kNotFoundResponse)},
    };
    for (const auto& c : cases) {
        Device d = siteDevice();
        // A capital letter put into RAM, so the /GREETING row ("Hi") shows that lower-casing the
        // request leaves RAM text as stored.
        d.ram[0x48] = 'H';
        HttpResponder responder(false);
        ASSERT_EQ(responder.handle(d, c.request), HttpOutcome::Respond) << c.request;
        EXPECT_EQ(responder.response(), c.response) << c.request;
    }
}

// A connection's output buffer is written in place: once it has grown, values of every kind, pages with or
// without headers and the 404 answer allocate nothing, and the bytes are those of the responder's own.
TEST(HttpResponder, AnswersIntoTheCallersBufferAllocatingNothingOnceItHasGrown) {
    // Each value kind, a page, a plain file and the 404 answer, each followed by the blank line
    // that ends a request.
    const char* requests[] = {"GET /temp HTTP/1.0\r\n\r\n",     "GET /level HTTP/1.0\r\n\r\n",
                              "GET /total HTTP/1.0\r\n\r\n",    "GET /greeting HTTP/1.0\r\n\r\n",
                              "GET /lamp HTTP/1.0\r\n\r\n",     "GET / HTTP/1.0\r\n\r\n",
                              "GET /logo.gif HTTP/1.0\r\n\r\n", "GET /missing.htm HTTP/1.0\r\n\r\n"};
    // Run in both modes, because with headers on a status line, Content-Type and Content-Length
    // are written as well.
    for (const bool headers : {false, true}) {
        const size_t atStart = allocations;
        Device d = siteDevice();
        // If loading a device allocated nothing, the counting operator new would not be the one
        // linked in, and the zero-count check below would pass without meaning anything.
        ASSERT_GT(allocations, atStart) << "the counting operator new is not the one in use";
        // own answers into its own buffer; comparing its response() with out shows that both
        // handle() overloads write the same bytes.
        HttpResponder responder(headers), own(headers);
        std::string out;
        for (const char* request : requests) {
            // This first call grows out and the responder's request and header buffers to this
            // request's size; only the ten calls after it are counted.
            responder.handle(d, request, out);  // the buffers grow to what this request takes
            const size_t before = allocations;
            for (int i = 0; i < 10; ++i) ASSERT_EQ(responder.handle(d, request, out), HttpOutcome::Respond);
            EXPECT_EQ(allocations, before) << request << (headers ? " with headers" : "");
            own.handle(d, request);
            EXPECT_EQ(out, own.response()) << request;
        }
    }
}

// An object whose kind has no value text is answered with the flash bytes at its address, for its
// stored length, behind the plain-file header.
TEST(HttpResponder, ObjectKindsWithoutValueTextServeFlashAtTheirAddress) {
    Device d = siteDevice();
    HttpResponder responder(true);
    ASSERT_EQ(responder.handle(d, "GET /code HTTP/1.0\r\n"), HttpOutcome::Respond);
    // Looked up by the hash of its name only to learn its length; the length decides how many
    // flash bytes the answer must hold.
    const auto code = d.lookup(static_cast<uint32_t>(calcHASH("code")));
    ASSERT_TRUE(code);
    const std::string flash(reinterpret_cast<const char*>(&d.flash[0x4C]), code->length);
    EXPECT_EQ(responder.response(), kPlain + flash);
}

TEST(HttpResponder, FormHandlerAppliesTheQueryBeforeRendering) {
    Device d = siteDevice();
    HttpResponder responder(false);
    // The query is applied before the page renders, so the page already shows 42.
    ASSERT_EQ(responder.handle(d, "GET /set.kvi?temp=42 HTTP/1.0\r\n"), HttpOutcome::Respond);
    EXPECT_EQ(responder.response(), "ok 42");
    ASSERT_EQ(responder.handle(d, "GET /set.kvi?temp=7&greeting=ABC HTTP/1.0\r\n"), HttpOutcome::Respond);
    EXPECT_EQ(responder.response(), "ok 7");
    // greeting=ABC arrives lower-cased, because the whole request is lower-cased, and is stored
    // with a zero byte after it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d.ram[0x48]), 4), std::string("abc\0", 4));
    // Pages do not take queries.
    ASSERT_EQ(responder.handle(d, "GET /index.htm?temp=9 HTTP/1.0\r\n"), HttpOutcome::Respond);
    // A query after a page is dropped, so temp stays at the 7 the form handler wrote.
    EXPECT_EQ(responder.response(), "Temp: 7 C");
}

// With headers on, Content-Length counts the body only: "Temp: 200 C" is 11 bytes. raw.htm writes
// its own 302 status line, so nothing is put in front of it. A plain file and the 404 answer are
// left as they are.
TEST(HttpResponder, PageHeadersNameTheTypeAndLeavePlainFilesAlone) {
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: ";
    struct Case {
        std::string request;
        std::string response;
    } cases[] = {
        {"GET / HTTP/1.0\r\n", ok + "text/html\r\nContent-Length: 11\r\n\r\nTemp: 200 C"},
        {"GET /data.xml HTTP/1.0\r\n", ok + "text/xml\r\nContent-Length: 10\r\n\r\n<t>200</t>"},
        {"GET /style.css HTTP/1.0\r\n", ok + "text/css\r\nContent-Length: 3\r\n\r\np{}"},
        {"GET /set.kvi HTTP/1.0\r\n", ok + "text/html\r\nContent-Length: 6\r\n\r\nok 200"},
        {"GET /temp HTTP/1.0\r\n", ok + "text/plain\r\nContent-Length: 5\r\n\r\n200\r\n"},
        {"GET /raw.htm HTTP/1.0\r\n", "HTTP/1.0 302 Found\r\n\r\n"},
        {"GET /logo.gif HTTP/1.0\r\n", kPlain + "GIF"},
        {"GET /nothing HTTP/1.0\r\n", std::string(kNotFoundResponse)},
    };
    for (const auto& c : cases) {
        Device d = siteDevice();
        HttpResponder responder(true);
        ASSERT_EQ(responder.handle(d, c.request), HttpOutcome::Respond) << c.request;
        EXPECT_EQ(responder.response(), c.response) << c.request;
    }
    struct Type {
        const char* extension;
        const char* type;
    } types[] = {{"", "text/html"},
                 {"htm", "text/html"},
                 {"html", "text/html"},
                 {"kvi", "text/html"},
                 {"xml", "text/xml"},
                 {"wml", "text/vnd.wap.wml"},
                 {"css", "text/css"},
                 {"js", "application/javascript"},
                 {"json", "application/json"},
                 {"txt", "text/plain"},
                 {"csv", "text/csv"},
                 {"shtml", "text/html"},
                 {"cgi", "text/html"}};
    // Extensions not in the table, and no extension at all, give text/html, as do kvi, shtml and
    // cgi.
    for (const auto& t : types) EXPECT_EQ(contentTypeFor(t.extension), t.type) << t.extension;
}

// The script is 20 bytes. index.htm is 22 bytes and takes it before the last </body>, giving 42.
// plain.htm has no </body>, so "no end" plus the script gives 26. sized.htm declares 2 and is
// re-sized to 22. packed.htm inflates to 14 bytes, takes the script (34 bytes) and loses its
// Content-Encoding line, while its other header lines keep their order. The script is not added to
// bare.htm (not a 200), broken.htm (fails to inflate), kit.css (a non-HTML type), CSS, values,
// plain files, or any page when headers are off.
TEST(HttpResponder, APageScriptGoesIntoHtmlAnswersWithAHeaderOnly) {
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: ";
    const std::string script = "<script>r()</script>";
    Device d;
    ASSERT_FALSE(
        d.loadImage(httpSiteFixture()
                        .file("index.htm", 0x40, "<body>x</BODY></body>\n")
                        .file("plain.htm", 0x40, "no end")
                        .file("own.htm", 0x40, "HTTP/1.0 200 OK\r\nContent-Type:  Text/HTML\r\n\r\n</body>")
                        .file("bare.htm", 0x40, "HTTP/\r\n\r\n")
                        .file("sized.htm", 0x40, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab")
                        .file("set.kvi", 0x10, "ok")
                        .file("style.css", 0x40, "p{}")
                        .file("logo.gif", 0x00, "GIF")
                        .file("packed.htm", 0x40,
                              "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
                              "Cache-Control: no-cache\r\nContent-Encoding: gzip\r\n\r\nGZ")
                        .file("broken.htm", 0x40,
                              "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Encoding: gzip\r\n\r\nXX")
                        .file("kit.css", 0x40,
                              "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\nContent-Length: 3\r\n\r\np{}")
                        .file("page.shtml", 0x40, "<p>included</p>")
                        .bytes()));
    struct Case {
        bool headers;
        std::string request;
        std::string response;
    } cases[] = {
        {true, "GET / HTTP/1.0\r\n",
         ok + "text/html\r\nContent-Length: 42\r\n\r\n<body>x</BODY>" + script + "</body>\n"},
        {true, "GET /plain.htm HTTP/1.0\r\n", ok + "text/html\r\nContent-Length: 26\r\n\r\nno end" + script},
        {true, "GET /own.htm HTTP/1.0\r\n",
         "HTTP/1.0 200 OK\r\nContent-Type:  Text/HTML\r\n\r\n" + script + "</body>"},
        {true, "GET /bare.htm HTTP/1.0\r\n", "HTTP/\r\n\r\n"},
        {true, "GET /sized.htm HTTP/1.0\r\n", "HTTP/1.0 200 OK\r\nContent-Length: 22\r\n\r\nab" + script},
        // A page stored gzipped goes out inflated, with the script, without its encoding, at its new length.
        {true, "GET /packed.htm HTTP/1.0\r\n",
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 34\r\nCache-Control: no-cache\r\n\r\n"
         "<body>z" +
             script + "</body>"},
        {true, "GET /broken.htm HTTP/1.0\r\n",
         "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Encoding: gzip\r\n\r\nXX"},
        {true, "GET /kit.css HTTP/1.0\r\n",
         "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\nContent-Length: 3\r\n\r\np{}"},
        {true, "GET /page.shtml HTTP/1.0\r\n",
         ok + "text/html\r\nContent-Length: 35\r\n\r\n<p>included</p>" + script},
        {true, "GET /set.kvi HTTP/1.0\r\n", ok + "text/html\r\nContent-Length: 22\r\n\r\nok" + script},
        {true, "GET /style.css HTTP/1.0\r\n", ok + "text/css\r\nContent-Length: 3\r\n\r\np{}"},
        {true, "GET /raw.htm HTTP/1.0\r\n", "HTTP/1.0 302 Found\r\n\r\n"},
        {true, "GET /temp HTTP/1.0\r\n", ok + "text/plain\r\nContent-Length: 5\r\n\r\n200\r\n"},
        {true, "GET /logo.gif HTTP/1.0\r\n", kPlain + "GIF"},
        {false, "GET / HTTP/1.0\r\n", "<body>x</BODY></body>\n"},
    };
    for (const auto& c : cases) {
        HttpResponder responder(c.headers);
        responder.setPageScript(script);
        responder.setInflater([](std::string_view gzip) -> std::optional<std::string> {
            if (gzip == "GZ") return "<body>z</body>";
            return std::nullopt;
        });
        ASSERT_EQ(responder.handle(d, c.request), HttpOutcome::Respond) << c.request;
        EXPECT_EQ(responder.response(), c.response) << c.request;
    }
}

// POST gets the form advice, and other methods get the general text. Control bytes are shown as
// \xHH with upper-case hex, and a path longer than 200 characters is cut with "...", while the key
// keeps it whole. The key drops the query, so both POST rows share one explanation. TLS bytes get
// the https note with an empty key. A body ("led=1") and a lower-case "post" both give "".
TEST(HttpResponder, AnIgnoredRequestSaysWhyOncePerMethodAndPath) {
    const struct {
        std::string request, reason, key;
    } cases[] = {
        {"POST /led.kvi HTTP/1.1\r\nContent-Length: 5\r\n\r\nled=1",
         "POST /led.kvi ignored: the device answers GET only; make the form method=\"get\"", "POST /led.kvi"},
        {"POST /led.kvi?x=1 HTTP/1.1\r\n",
         "POST /led.kvi?x=1 ignored: the device answers GET only; make the form method=\"get\"",
         "POST /led.kvi"},
        {"HEAD / HTTP/1.0\r\n", "HEAD / ignored: the device answers GET only", "HEAD /"},
        {"PUT /a\x1b[2Jb HTTP/1.0\r\n", "PUT /a\\x1B[2Jb ignored: the device answers GET only",
         "PUT /a\x1b[2Jb"},
        {"OPTIONS " + std::string(300, 'x') + " HTTP/1.1\r\n",
         "OPTIONS " + std::string(200, 'x') + "... ignored: the device answers GET only",
         "OPTIONS " + std::string(300, 'x')},
        {std::string("\x16\x03\x01\x02\x00", 5),
         "a TLS handshake ignored: the device speaks plain HTTP; ask for http://, not https://", ""},
        {"led=1", "", ""},
        {"post /x HTTP/1.0\r\n", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ignoredRequestReason(c.request), c.reason) << c.request;
        EXPECT_EQ(ignoredRequestKey(c.request), c.key) << c.request;
    }
}

// A static file that make --http-files stored as a whole answer is a page with every "^" doubled: whatever
// the page headers, it goes out as the answer it holds. A plain file keeps the device's own header even when
// it begins with a status line, as the device sends it.
TEST(HttpResponder, StoredAnswersGoOutAsTheyStand) {
    // kit.css is stored with "^^", which renders as a single "^", so the answer equals the stored
    // text whether headers are on or off.
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\na^b";
    Device d;
    ASSERT_FALSE(d.loadImage(httpSiteFixture()
                                 .file("kit.css", 0x40, "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\na^^b")
                                 .file("raw.txt", 0x00, answer)
                                 .bytes()));
    for (const bool headers : {false, true}) {
        HttpResponder responder(headers);
        ASSERT_EQ(responder.handle(d, "GET /kit.css HTTP/1.0\r\n"), HttpOutcome::Respond);
        EXPECT_EQ(responder.response(), answer) << "page headers " << headers;
        ASSERT_EQ(responder.handle(d, "GET /raw.txt HTTP/1.0\r\n"), HttpOutcome::Respond);
        // raw.txt is a plain file, so it gets the device's own header in front even though its
        // text already begins with a status line.
        EXPECT_EQ(responder.response(), kPlain + answer) << "page headers " << headers;
    }
}

// With requirePasswords off, the protected page is served; with it on, only the access or the
// master credential opens it. The header name and "basic" may come in any case, but a credential
// with one letter's case changed is refused, and so is one with its first character cut off. Files
// outside the folder and object values stay open. The folder's form handler is refused with or
// without a query, and under an upper-cased path, and nothing is written to RAM until a row
// passes.
TEST(HttpResponder, PasswordMarkedFilesNeedACredentialOnlyWhenAskedFor) {
    Device device;
    ASSERT_FALSE(device.loadImage(protectedSiteFixture("Lab").bytes()));
    const std::string access = "dXNlcjpwYXNz", master = "cm9vdDpTZWNyZXQ=";  // as the fixture stores them

    const std::string denied =
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Lab\"\r\n\r\n"
        "<h1>401 Unauthorized: this page needs a user name and password</h1>\r\n";
    struct Case {
        bool require;
        std::string request;
        std::string answer;
        int temp;  // RAM 0x40 afterwards: a denied form handler writes nothing
    };
    // In order: the form handler rows change temp for the rows after them.
    const std::vector<Case> cases = {
        {false, "GET /admin/index.htm HTTP/1.0\r\n\r\n", "secret", 0},
        {true, "GET /admin/index.htm HTTP/1.0\r\n\r\n", denied, 0},
        {true, "GET /admin/index.htm HTTP/1.0\r\nAuthorization: Basic " + access + "\r\n\r\n", "secret", 0},
        {true, "GET /admin/index.htm HTTP/1.0\r\nauthorization: basic " + master + "\r\n\r\n", "secret", 0},
        // The credential is compared as sent, not as the lower-cased request reads.
        {true, "GET /admin/index.htm HTTP/1.0\r\nAuthorization: Basic cm9vdDpzZWNyZXQ=\r\n\r\n", denied, 0},
        {true, "GET /admin/index.htm HTTP/1.0\r\nAuthorization: Basic " + access.substr(1) + "\r\n\r\n",
         denied, 0},
        {true, "GET /index.htm HTTP/1.0\r\n\r\n", "open", 0},
        {true, "GET /temp HTTP/1.0\r\n\r\n", "0\r\n", 0},
        // A form handler of the folder shows protected values and writes RAM: the same credential, or
        // nothing.
        {true, "GET /admin/set.kvi HTTP/1.0\r\n\r\n", denied, 0},
        {true, "GET /admin/set.kvi?temp=9 HTTP/1.0\r\n\r\n", denied, 0},
        {true, "GET /admin/SET.KVI?temp=9 HTTP/1.0\r\nAuthorization: Basic x\r\n\r\n", denied, 0},
        {true, "GET /admin/set.kvi?temp=9 HTTP/1.0\r\nAuthorization: Basic " + access + "\r\n\r\n", "set 9",
         9},
        {false, "GET /admin/set.kvi?temp=7 HTTP/1.0\r\n\r\n", "set 7", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // A fresh responder for each row; only the device carries over from row to row.
        HttpResponder responder;
        responder.setRequirePasswords(c.require);
        ASSERT_EQ(responder.handle(device, c.request), HttpOutcome::Respond);
        EXPECT_EQ(responder.response(), c.answer);
        EXPECT_EQ(device.ram[0x40], c.temp);
    }

    // Without credentials in the image nothing is protected.
    Device open;
    ASSERT_FALSE(open.loadImage(ImageFixture().file("admin/index.htm", 0x48, "secret").bytes()));
    HttpResponder responder;
    responder.setRequirePasswords(true);
    ASSERT_EQ(responder.handle(open, "GET /admin/index.htm HTTP/1.0\r\n\r\n"), HttpOutcome::Respond);
    EXPECT_EQ(responder.response(), "secret");
}

// The device name is the realm of the 401 answer: quoted so that no name can end the header line and write
// headers or a body of its own.
TEST(HttpResponder, TheRealmQuotesTheDeviceName) {
    using namespace std::string_literals;
    // The realm keeps bytes from 0x80 up but drops CR, LF, tab, NUL, DEL and ESC, and a backslash
    // is put before each quote and backslash. The padding spaces are trimmed before control bytes
    // are dropped. "Lab \r" is therefore first trimmed to "Lab \r" and then loses its CR, giving
    // "Lab " with its space kept. A name of the full 64 characters is kept whole.
    const struct {
        std::string name;  // as stored, padded with spaces to 64
        std::string realm;
    } cases[] = {
        {"Lab", "Lab"},
        {"Evil\r\nSet-Cookie: a=b\r\n\r\n<script>", "EvilSet-Cookie: a=b<script>"},
        {"say \"hi\" \\ bye", "say \\\"hi\\\" \\\\ bye"},
        {"tab\there\0nul\x7F\x1B[0m"s, "tabherenul[0m"},
        {"Caf\xE9 \xA9 2025", "Caf\xE9 \xA9 2025"},  // Windows-1252 letters stay as they are
        {std::string(64, 'x'), std::string(64, 'x')},
        {"Lab \r", "Lab "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A name longer than the stored field could not be tested as written, so the case stops
        // here.
        ASSERT_LE(c.name.size(), image::kDeviceNameSize);
        Device device;
        ASSERT_FALSE(device.loadImage(protectedSiteFixture(c.name).bytes()));
        HttpResponder responder;
        responder.setRequirePasswords(true);
        ASSERT_EQ(responder.handle(device, "GET /admin/index.htm HTTP/1.0\r\n\r\n"), HttpOutcome::Respond);
        EXPECT_EQ(responder.response(), "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"" +
                                            c.realm +
                                            "\"\r\n\r\n<h1>401 Unauthorized: this page needs a user name and "
                                            "password</h1>\r\n");
    }
}

// Up to four bytes that could still begin "get " wait for more, so the empty segment, "G" and "gEt
// " all keep waiting, while "GETX" is ignored. Bytes before the method, such as a leading CRLF,
// make the request one that is ignored. A page's run-time error, and a value read past 0xFFFF,
// close the connection without an answer.
TEST(HttpResponder, NonRequestsErrorsAndShortSegments) {
    struct Case {
        std::string request;
        HttpOutcome outcome;
    } cases[] = {
        {"", HttpOutcome::KeepWaiting},
        {"G", HttpOutcome::KeepWaiting},
        {"gEt ", HttpOutcome::KeepWaiting},
        {"GETX", HttpOutcome::Ignore},
        {"POST / HTTP/1.0\r\n\r\n", HttpOutcome::Ignore},
        {"HEAD / HTTP/1.0\r\n", HttpOutcome::Ignore},
        {"\r\nGET / HTTP/1.0\r\n", HttpOutcome::Ignore},
        {"GET /bad.htm HTTP/1.0\r\n", HttpOutcome::CloseWithoutResponse},
        {"GET /edge HTTP/1.0\r\n", HttpOutcome::CloseWithoutResponse},  // a value read past 0xFFFF
    };
    for (const auto& c : cases) {
        Device d = siteDevice();
        HttpResponder responder(true);
        EXPECT_EQ(responder.handle(d, c.request), c.outcome) << c.request;
        // None of these rows responds, so each must leave response() empty.
        if (c.outcome != HttpOutcome::Respond) {
            EXPECT_EQ(responder.response(), "") << c.request;
        }
    }
}

}  // namespace
}  // namespace brindlecor::server
