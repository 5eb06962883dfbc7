/*
 * Turns a control request into a ControlAnswer. judge first checks the host, origin, bearer token,
 * body framing and content type. handle then routes by path and method to listing, reading or
 * writing bench objects, reading RAM, resetting, or opening an event stream. Names and texts
 * travel as UTF-8 in URLs and JSON and as Windows-1252 on the bench, converted each way. A stream
 * answer carries only a mask of event kinds; liveReloadFrame and eventStreamFrame make the frames
 * sent on it. The host and origin checks compare against the address and port given to listenOn.
 */
#include "server/control/control_api.h"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "common/text/enum_names.h"
#include "common/text/ip_text.h"
#include "common/text/text.h"

namespace brindlecor::server {

namespace {

using Json = nlohmann::json;

ControlAnswer answer(int status, const Json& body) {
    ControlAnswer a;
    a.status = status;
    // The replace handler puts a replacement character in place of invalid UTF-8, where dump would
    // otherwise throw.
    a.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return a;
}

ControlAnswer refusal(int status, std::string_view reason, const std::string& text) {
    return controlRefusal(status, reason, text);
}

// The key is the decoded path as the client sent it (UTF-8), said as it is even when the device has no
// byte for one of its characters.
ControlAnswer unknownObject(std::string_view key) {
    return answer(404,
                  Json{{"error", "no object is named " + std::string(key)}, {"reason", "unknown-object"}});
}

ControlAnswer notAllowed(std::string_view allowed) {
    ControlAnswer a = refusal(405, "method-not-allowed", "this resource takes " + std::string(allowed));
    // HTTP has a 405 answer name the methods the resource takes in Allow.
    a.headers.emplace_back("Allow", std::string(allowed));
    return a;
}

Json valueJson(const ObjectValue& value) {
    switch (value.kind) {
        case ObjectValue::Kind::Number:
            return value.number;
        case ObjectValue::Kind::Text:
            return utf8FromWindows1252(value.text);
        case ObjectValue::Kind::None:
            break;
    }
    // A value of kind None becomes JSON null.
    return nullptr;
}

Json objectFields(const BenchObject& o) {
    const char* type = o.typeName();
    return Json{{"name", utf8FromWindows1252(o.key())},
                {"hash", hashKey(o.object.hash)},
                {"type", *type ? Json(type) : Json(nullptr)},
                {"type_code", o.object.typeCode()},
                {"address", o.object.address},
                {"size", o.object.size},
                {"value", valueJson(o.value)},
                {"output_only", o.object.outputOnly()},
                {"secured", o.object.secured()}};
}

const char* reasonWord(ValueError::Reason reason) {
    return enumName<ValueError::Reason::ZeroByte>(
        reason,
        {"no-value", "wrong-type", "not-a-number", "not-whole", "out-of-range", "too-long", "zero-byte"});
}

// The JSON value as the bench takes it; the refusal when it is none it could take.
std::optional<ControlAnswer> benchValue(const Json& value, ScalarValue& out) {
    switch (value.type()) {
        case Json::value_t::null:
            out = nullptr;
            return std::nullopt;
        case Json::value_t::boolean:
            out = value.get<bool>();
            return std::nullopt;
        case Json::value_t::number_integer:
            out = value.get<int64_t>();
            return std::nullopt;
        case Json::value_t::number_unsigned:
            // A whole number that fits int64 is stored as int64, so 5 reads the same whether the
            // parser made it signed or unsigned. Only values above INT64_MAX stay unsigned.
            if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
                out = value.get<uint64_t>();
            else
                out = value.get<int64_t>();
            return std::nullopt;
        case Json::value_t::number_float:
            out = value.get<double>();
            return std::nullopt;
        case Json::value_t::string: {
            // The text must convert to the device's bytes; a character with no Windows-1252 byte
            // is refused.
            const std::optional<std::string> bytes = windows1252FromUtf8(value.get<std::string>());
            if (!bytes)
                return refusal(400, "wrong-type", "the text holds a character the device has no byte for");
            out = *bytes;
            return std::nullopt;
        }
        // Arrays and objects come here and are refused.
        default:
            return refusal(400, "wrong-type", "a value is a number, true or false, or a text");
    }
}

const std::string* queryValue(const ControlRequest& request, std::string_view key) {
    // When a key repeats in the query, the first value wins.
    for (const auto& [k, v] : request.query)
        if (k == key) return &v;
    return nullptr;
}

// A whole number in decimal or after "0x" in hexadecimal, from 0 to max.
std::optional<uint32_t> ramNumber(const std::string& text, uint32_t max) {
    // "0x1F" reads as hexadecimal 31, and "010" reads as decimal 10. "0x" alone is only two
    // characters, so it is read as decimal and fails on the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = hex ? std::string_view(text).substr(2) : std::string_view(text);
    // At most eight digits keeps value at or below 0xFFFFFFFF, so the uint64 never overflows
    // before the max check.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    // max itself is allowed.
    if (value > max) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::string hexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        // Two upper-case digits per byte: 0x0A gives "0A".
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// Compares every byte whatever the first difference, so that the time taken tells nothing of the token.
bool sameSecret(std::string_view a, std::string_view b) {
    // Texts of different lengths are unequal at once; only texts of equal length are compared byte
    // by byte.
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

constexpr std::string_view kObjectsPath = "/api/objects";

// The media type of a Content-Type value, without its parameters, in lower case.
std::string mediaType(std::string_view contentType) {
    // For example, " Application/JSON; charset=utf-8" gives "application/json".
    return lowerCase(trimBlanks(contentType.substr(0, contentType.find(';'))));
}

// Whether an Origin names a page of this interface itself: "http://" and a host and port that name it.
bool ownOrigin(std::string_view origin, std::string_view address, uint16_t port) {
    constexpr std::string_view kHttp = "http://";
    if (origin.size() <= kHttp.size() || lowerCase(origin.substr(0, kHttp.size())) != kHttp) return false;
    return namesTheInterface(origin.substr(kHttp.size()), address, port);
}

// The address in text, as its bytes when it is an IPv4 (four) or IPv6 (sixteen) address; "" when not.
std::string addressBytes(std::string_view text, bool v6) {
    // inet_pton reads a NUL-terminated string, hence the copy.
    const std::string copy(text);
    unsigned char bytes[16];
    if (inet_pton(v6 ? AF_INET6 : AF_INET, copy.c_str(), bytes) != 1) return {};
    return std::string(reinterpret_cast<const char*>(bytes), v6 ? 16 : 4);
}

}  // namespace

ControlAnswer controlRefusal(int status, std::string_view reason, const std::string& text) {
    return answer(status, Json{{"error", utf8FromWindows1252(text)}, {"reason", reason}});
}

// "[::1]:8080" against port 8080 gives the name "::1", the port 8080 and loopback bytes, and so
// true. "example.com:8080" is no address literal and gives false.
bool namesTheInterface(std::string_view host, std::string_view address, uint16_t port) {
    std::string_view name = host;
    std::string_view portText;
    const bool v6 = name.starts_with('[');
    if (v6) {
        const size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        portText = name.substr(close + 1);
        name = name.substr(1, close - 1);
        // After the closing bracket, only ":port" or nothing is taken.
        if (!portText.empty() && portText[0] != ':') return false;
    } else if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
        portText = name.substr(colon);
        name = name.substr(0, colon);
    }
    // With no port given, the HTTP default 80 is compared.
    uint32_t given = 80;
    if (!portText.empty()) {
        portText.remove_prefix(1);
        // As a browser writes a port: digits without a leading zero.
        if (portText.empty() || portText.size() > 5 || portText[0] == '0') return false;
        given = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') return false;
            given = given * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    if (given != port || name.empty()) return false;
    const std::string lower = lowerCase(name);
    // "localhost" and its subdomains count only in the unbracketed form.
    if (!v6 && (lower == "localhost" || lower.ends_with(".localhost"))) return true;
    const std::string bytes = addressBytes(lower, v6);
    if (bytes.empty()) return false;  // a name, which a DNS server answers for
    // IPv6 "::1", or any IPv4 address starting with 127, is loopback.
    if (v6 ? bytes == std::string(15, '\0') + '\1' : bytes[0] == 127) return true;
    // When bound to every interface, any address literal is taken.
    if (address == "::" || (!v6 && address == "0.0.0.0")) return true;
    // Otherwise the literal must be the bound address, in the same family; an IPv4 literal never
    // matches an IPv6 bind.
    return bytes == addressBytes(address, v6);
}

ControlApi::ControlApi(DeviceBench& bench, std::string token) : bench_(bench), token_(std::move(token)) {}

void ControlApi::listenOn(std::string address, uint16_t port) {
    address_ = std::move(address);
    port_ = port;
}

bool ControlApi::authorized(const ControlRequest& request) const {
    // With no token set, every request is authorized.
    if (token_.empty()) return true;
    constexpr std::string_view kBearer = "Bearer ";
    const std::string_view given = request.authorization;
    // The scheme word is matched in any letter case, and blanks around the token are trimmed
    // before comparing.
    if (given.size() < kBearer.size() || lowerCase(given.substr(0, kBearer.size())) != "bearer ")
        return false;
    return sameSecret(trimBlanks(given.substr(kBearer.size())), token_);
}

std::optional<ControlAnswer> ControlApi::judge(const ControlRequest& head) const {
    // The live-reload stream is open to every page and tells nothing: neither its host nor its origin
    // matters, nor a token.
    const bool liveReload = head.path == kLiveReloadPath;
    // Only the live-reload path skips the host, origin and token checks; the body checks below
    // apply to every path.
    if (liveReload && head.method != "GET") return notAllowed("GET");
    if (!liveReload) {
        // HTTP/1.0 may leave out Host; HTTP/1.1 must send it.
        if (!head.host && !head.http10)
            return refusal(400, "bad-request", "an HTTP/1.1 request names its host in a Host header");
        // A page that a DNS server sends to this computer (DNS rebinding) names a host of its own.
        if (head.host && !namesTheInterface(*head.host, address_, port_))
            return refusal(403, "foreign-host",
                           "this interface answers requests for " + urlHost(address_) + ":" +
                               std::to_string(port_) + " or a loopback name with its port, not for " +
                               *head.host);
        // A page of another site may not drive it, whatever it asks.
        if (head.origin && !ownOrigin(*head.origin, address_, port_))
            return refusal(403, "foreign-origin",
                           "a page of another site (" + *head.origin + ") may not use this interface");
        if (!authorized(head)) {
            ControlAnswer a =
                refusal(401, "unauthorized", "this interface needs \"Authorization: Bearer TOKEN\"");
            a.headers.emplace_back("WWW-Authenticate", "Bearer");
            return a;
        }
    }
    // Chunked bodies are refused, so a body's length is always known from Content-Length before it
    // is read.
    if (head.chunked) return refusal(411, "length-required", "a request body is sent with a Content-Length");
    // Both the declared length and the bytes received are checked against the limit.
    if (head.declaredLength > kMaxControlBody || head.body.size() > kMaxControlBody)
        return refusal(413, "too-large",
                       "a request body holds at most " + std::to_string(kMaxControlBody) + " bytes");
    // A browser sends another type without asking first, so a page cannot write through a plain form.
    if ((head.method == "PUT" || head.method == "POST") && mediaType(head.contentType) != "application/json")
        return refusal(415, "not-json", "a write is sent as Content-Type: application/json");
    return std::nullopt;
}

ControlAnswer ControlApi::handle(const ControlRequest& request) {
    // Nothing below runs for a request that judge refuses.
    if (auto refused = judge(request)) return *refused;
    const std::string& path = request.path;
    const std::string& method = request.method;
    if (path == kLiveReloadPath) {
        ControlAnswer a;
        a.stream = true;
        a.kinds = kLiveReloadStream;
        // The page that listens comes from the device's own port, another origin.
        a.headers.emplace_back("Access-Control-Allow-Origin", "*");
        return a;
    }
    // "/api/objects/" with nothing after it fails the size test and ends as a 404.
    if (path == kObjectsPath) return method == "GET" ? objects() : notAllowed("GET");
    if (path.size() > kObjectsPath.size() + 1 &&
        path.compare(0, kObjectsPath.size() + 1, "/api/objects/") == 0) {
        // The key is the whole rest of the path, slashes included.
        const std::string_view key = std::string_view(path).substr(kObjectsPath.size() + 1);
        if (method == "GET") return object(key);
        if (method == "PUT") return write(key, request);
        return notAllowed("GET, PUT");
    }
    if (path == "/api/ram") return method == "GET" ? ram(request) : notAllowed("GET");
    if (path == "/api/reset") {
        if (method != "POST") return notAllowed("POST");
        bench_.reset();
        return answer(200, Json{{"reset", true}});
    }
    if (path == kEventsPath) return method == "GET" ? events(request) : notAllowed("GET");
    return refusal(404, "not-found", "no such resource: " + path);
}

ControlAnswer ControlApi::objects() const {
    Json list = Json::array();
    for (const BenchObject& o : bench_.objects()) list.push_back(objectFields(o));
    return answer(200, list);
}

ControlAnswer ControlApi::object(std::string_view key) const {
    // A key with no Windows-1252 form cannot name an object, so it answers 404.
    const std::optional<std::string> bytes = windows1252FromUtf8(key);
    const std::optional<BenchObject> found = bytes ? bench_.object(*bytes) : std::nullopt;
    if (!found) return unknownObject(key);
    return answer(200, objectFields(*found));
}

ControlAnswer ControlApi::write(std::string_view key, const ControlRequest& request) {
    const std::optional<std::string> name = windows1252FromUtf8(key);
    // The object is looked up before the body is parsed, so an unknown name answers 404 whatever
    // the body holds.
    if (!name || !bench_.object(*name)) return unknownObject(key);
    // Parsed without exceptions; a malformed document comes back discarded.
    const Json document = Json::parse(request.body, nullptr, false);
    if (document.is_discarded()) return refusal(400, "malformed-json", "the body is no JSON document");
    if (!document.is_object() || !document.contains("value"))
        return refusal(400, "missing-value", "the body is a JSON object with a \"value\"");
    ScalarValue value;
    if (auto refused = benchValue(document["value"], value)) return *refused;
    // The bench can still answer UnknownObject here, which is passed on as a 404.
    const DeviceBench::WriteResult result = bench_.write(*name, value);
    switch (result.outcome) {
        case DeviceBench::WriteResult::Outcome::Written:
            return answer(200, objectFields(*result.object));
        case DeviceBench::WriteResult::Outcome::UnknownObject:
            return unknownObject(key);
        case DeviceBench::WriteResult::Outcome::Refused:
            break;
    }
    // A refused write answers 400, with the bench's reason word and text.
    return refusal(400, reasonWord(result.error->reason), result.error->text);
}

ControlAnswer ControlApi::ram(const ControlRequest& request) const {
    const std::string* addressText = queryValue(request, "address");
    const std::string* lengthText = queryValue(request, "length");
    if (!addressText || !lengthText)
        return refusal(400, "bad-query",
                       "/api/ram takes address=A&length=N (decimal, or hexadecimal after 0x)");
    // Addresses run 0 to kRamSize - 1 and lengths 0 to kMaxRamRead. The bench's own check can
    // still refuse the read.
    const auto address = ramNumber(*addressText, image::kRamSize - 1);
    const auto length = ramNumber(*lengthText, kMaxRamRead);
    if (!address)
        return refusal(400, "bad-query", "address needs a RAM address 0 to 0xFFFF, not " + *addressText);
    if (!length)
        return refusal(
            400, "bad-query",
            "length needs a number of bytes 0 to " + std::to_string(kMaxRamRead) + ", not " + *lengthText);
    const DeviceBench::RamRead read = bench_.readRam(*address, *length);
    if (!read.ok()) return refusal(400, "bad-query", read.error);
    const std::string_view bytes(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    return answer(200, Json{{"address", *address}, {"length", *length}, {"hex", hexBytes(bytes)}});
}

ControlAnswer ControlApi::events(const ControlRequest& request) const {
    const std::string* words = queryValue(request, "kinds");
    // With no kinds given, eventKinds gives every kind of event.
    const unsigned kinds = eventKinds(words ? *words : "");
    // An unknown word gives 0 and a 400.
    if (!kinds)
        return refusal(400, "bad-query",
                       "kinds takes objects, visits, images, serial and requests, comma-separated");
    ControlAnswer a;
    a.stream = true;
    a.kinds = kinds;
    return a;
}

// "visits,serial" gives kVisitEvents | kSerialEvents. A repeated word changes nothing, a trailing
// comma ends the loop, and an empty word between two commas is unknown, which gives 0.
unsigned eventKinds(std::string_view words) {
    if (words.empty()) return kAllBenchEvents;
    unsigned kinds = 0;
    while (!words.empty()) {
        const size_t comma = words.find(',');
        const std::string_view word = words.substr(0, comma);
        if (word == "objects")
            kinds |= kObjectEvents;
        else if (word == "visits")
            kinds |= kVisitEvents;
        else if (word == "images")
            kinds |= kImageEvents;
        else if (word == "serial")
            kinds |= kSerialEvents;
        else if (word == "requests")
            kinds |= kRequestEvents;
        else
            return 0;
        words = comma == std::string_view::npos ? std::string_view() : words.substr(comma + 1);
    }
    return kinds;
}

std::string liveReloadFrame(const BenchEvent& event) {
    const auto* image = std::get_if<ImageEvent>(&event);
    // Only image changes other than Opened make a frame; the empty text means nothing is sent.
    if (!image || image->change == ImageChange::Opened) return {};
    return image->stylesheetsOnly ? "data: stylesheet changed\n\n" : "data: reload\n\n";
}

std::string liveReloadScript(const std::string& controlBind, uint16_t port) {
    const bool everyInterface = controlBind == "0.0.0.0" || controlBind == "::";
    // When bound to every interface, the script connects to whatever host served the page;
    // otherwise it uses the bind address, written as a JavaScript string literal.
    const std::string host = everyInterface ? "location.hostname" : Json(urlHost(controlBind)).dump();
    // A style sheet is swapped by a copy of its link with a fresh query (the device looks a path up without
    // it), put behind the old one, which goes once the new one is in: the page never shows unstyled.
    return "<script>(function(){var s=new EventSource(location.protocol+\"//\"+" + host +
           "+\":" + std::to_string(port) + std::string(kLiveReloadPath) +
           "\");s.onmessage=function(e){if(e.data==\"stylesheet changed\"){var l=[].filter.call("
           "document.querySelectorAll('link[rel~=\"stylesheet\"]'),function(o){return new URL(o.href)"
           ".host==location.host;});if(l.length){l.forEach(function(o){var n=o.cloneNode(),u=new URL(o.href);"
           "u.searchParams.set(\"livereload\",Date.now());n.href=u.href;n.onload=n.onerror=function(){"
           "o.remove();};o.after(n);});return;}}location.reload();};})();</script>";
}

// Picks the event's alternative and lays out its fields. An alternative matched by none of these
// branches leaves j null, which dumps as "null".
std::string eventJson(const BenchEvent& event) {
    Json j;
    if (const auto* c = std::get_if<ObjectChange>(&event)) {
        j = {{"type", "object"},
             {"name", utf8FromWindows1252(objectKey(c->object))},
             {"address", c->object.address},
             {"old", valueJson(c->oldValue)},
             {"new", valueJson(c->newValue)},
             {"source", writeSourceName(c->source)}};
    } else if (const auto* v = std::get_if<VisitEvent>(&event)) {
        j = {{"type", "visit"}, {"visitor", v->visitor}, {"count", v->accessCount}};
    } else if (const auto* i = std::get_if<ImageEvent>(&event)) {
        j = {{"type", "image"}, {"change", imageChangeName(i->change)}, {"path", i->path}};
    } else if (const auto* s = std::get_if<SerialEvent>(&event)) {
        j = {{"type", "serial"},
             {"direction", s->direction == SerialDirection::Sent ? "sent" : "received"},
             {"hex", hexBytes(s->bytes)},
             {"text", utf8FromWindows1252(s->bytes)}};
    } else if (const auto* r = std::get_if<RequestRecord>(&event)) {
        j = {{"type", "request"},
             {"number", r->number},
             {"visitor", r->visitor},
             {"path", utf8FromWindows1252(r->path)},
             {"answer", httpAnswerName(r->answer)},
             {"status", r->status},
             {"bytes", r->bytesSent}};
        // reason is included only when it is not empty.
        if (!r->reason.empty()) j["reason"] = r->reason;
    }
    // As in answer, invalid UTF-8 is replaced rather than thrown on.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string eventStreamFrame(const BenchEvent& event) {
    // One data line: the JSON holds no line break.
    return "data: " + eventJson(event) + "\n\n";
}

}  // namespace brindlecor::server
