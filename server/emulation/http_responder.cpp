#include "server/emulation/http_responder.h"

#include <array>
#include <charconv>

#include "common/format/byte_order.h"
#include "common/format/content_types.h"
#include "common/format/image_layout.h"
#include "common/format/name_hash.h"
#include "common/text/echo_text.h"
#include "common/text/enum_names.h"
#include "common/text/text.h"
#include "server/emulation/form_query.h"
#include "server/emulation/object_value.h"
#include "server/emulation/page_renderer.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

namespace {

constexpr std::string_view kGet = "get ";
constexpr std::string_view kStatusOk = "HTTP/1.0 200 OK\r\nContent-Type: ";
constexpr size_t kMaxExtension = 8;

const uint32_t kDefaultDocumentHash = static_cast<uint32_t>(calcHASH("index.htm"));

// lowerChar of every byte, looked up for each byte of a request.
const std::array<char, 256> kLowered = [] {
    std::array<char, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = lowerChar(static_cast<char>(i));
    return table;
}();

// The value answer's text: the value as the bench reads it, a number in decimal; false when the object
// has none (a read past the top of RAM). Appends in place, so that a value answer allocates nothing once
// the response buffer has grown.
bool appendObjectValue(const Device& device, const LookupRecord& object, std::string& out) {
    const RamValue value =
        readRamValue(device.ram, object.flags & img::kObjectTypeMask, object.address, object.size);
    switch (value.kind) {
        case ObjectValue::Kind::Number: {
            char digits[24];
            const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value.number);
            out.append(digits, end);
            return true;
        }
        case ObjectValue::Kind::Text:
            out += value.text;
            return true;
        case ObjectValue::Kind::None:
            break;
    }
    return false;
}

// A credential field as a request must carry it: the stored text without its space padding; empty when the
// field was never set (all 0xFF).
std::string_view credentialOf(const Device& device, uint32_t address) {
    const auto* field = reinterpret_cast<const char*>(&device.flash[address]);
    std::string_view text(field, img::kCredentialSize);
    if (text.find_first_not_of(static_cast<char>(img::kNoPasswordByte)) == std::string_view::npos) return {};
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The value of an "Authorization: Basic X" header, from the request as it arrived (the credential is
// compared case for case); `lowered` is the same request in lower case, to find the header by its name.
std::string_view basicCredentials(std::string_view original, std::string_view lowered) {
    constexpr std::string_view kHeader = "\nauthorization:";
    const size_t at = lowered.find(kHeader);
    if (at == std::string_view::npos) return {};
    size_t i = at + kHeader.size();
    while (i < lowered.size() && (lowered[i] == ' ' || lowered[i] == '\t')) ++i;
    if (lowered.substr(i, 6) != "basic ") return {};
    i += 6;
    while (i < lowered.size() && lowered[i] == ' ') ++i;
    size_t end = i;
    while (end < original.size() && original[end] != '\r' && original[end] != '\n' && original[end] != ' ')
        ++end;
    return original.substr(i, end - i);
}

// The device name as the inside of the quoted realm: without its padding, with '"' and '\\' escaped, and
// without control characters, which would end the header line and let the name write headers and a body.
void appendRealm(std::string_view name, std::string& out) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
    for (const char c : name) {
        const auto code = static_cast<uint8_t>(c);
        if (code < 0x20 || code == 0x7F) continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
}

// The requested path as the lookup needs it: its name hash, and the extension that picks the content type.
struct RequestedPath {
    uint32_t hash = kHashStart;
    char extensionText[kMaxExtension] = {};
    size_t extensionLength = 0;  // 0 also when the last name has no extension or one too long to be known
    std::string_view extension() const { return {extensionText, extensionLength}; }
};

// The path of a lower-cased "get " request: it starts after "get /" (whatever the fifth character is) and
// ends at a space, a control character or '?'. An empty path names the default document.
RequestedPath requestedPath(std::string_view text) {
    RequestedPath path;
    bool inExtension = false, extensionTooLong = false, pathEnded = false;
    auto track = [&](char c) {
        if (c == '/' || c == '.') {
            inExtension = c == '.';
            path.extensionLength = 0;
            extensionTooLong = false;
        } else if (inExtension) {
            if (path.extensionLength < kMaxExtension)
                path.extensionText[path.extensionLength++] = c;
            else
                extensionTooLong = true;
        }
    };
    for (size_t at = 5; at < text.size();) {
        const char c = text[at];
        if (c == '%') {
            const char decoded = static_cast<char>(decodePercent(text, at));
            path.hash = hashStep(path.hash, static_cast<uint8_t>(decoded));
            track(decoded);
            continue;
        }
        if (endsRequestWord(c) || c == '?') {
            pathEnded = true;
            break;
        }
        path.hash = hashStep(path.hash, static_cast<uint8_t>(c));
        track(c);
        ++at;
    }
    if (pathEnded && path.hash == kHashStart) path.hash = kDefaultDocumentHash;
    if (!inExtension || extensionTooLong) path.extensionLength = 0;
    return path;
}

// The start of a request line that is no "get " request: a method in capitals, a space, and a target.
struct RequestLine {
    std::string_view method;  // empty when the bytes begin no request line
    std::string_view target;
};

constexpr size_t kShownTarget = 200;

RequestLine requestLine(std::string_view request) {
    const size_t space = request.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 16) return {};
    const std::string_view method = request.substr(0, space);
    for (const char c : method)
        if (!(c >= 'A' && c <= 'Z') && c != '-' && c != '_') return {};
    const std::string_view rest = request.substr(space + 1);
    const size_t end = rest.find_first_of(" \r\n");
    const std::string_view target = rest.substr(0, end);
    if (target.empty()) return {};
    return {method, target};
}

// Bytes from the network as a terminal may show them.
std::string printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto code = static_cast<uint8_t>(c);
        if (code >= 0x20 && code < 0x7F && c != '\\')
            out += c;
        else
            appendHexEscape(out, c);
    }
    return out;
}

bool hasValueText(uint8_t flags) {
    const uint8_t kind = flags & img::kObjectTypeMask;
    return kind != img::kTypeHex && kind != img::kTypeUnused5 && kind != img::kTypeUnused6;
}

}  // namespace

const char* httpAnswerName(HttpAnswer answer) {
    return enumName<HttpAnswer::Fault>(
        answer, {"", "ignored", "not found", "unauthorized", "form", "value", "page", "file", "fault"});
}

bool HttpResponder::authorized(const Device& device, std::string_view data) const {
    const std::string_view access = credentialOf(device, img::kAccessCredentialAddress);
    const std::string_view master = credentialOf(device, img::kMasterCredentialAddress);
    if (access.empty() && master.empty()) return true;  // an image without credentials protects nothing
    const std::string_view given = basicCredentials(data, request_);
    return !given.empty() && (given == access || given == master);
}

std::string_view contentTypeFor(std::string_view extension) {
    return http::pageContentType(extension);
}

std::string ignoredRequestKey(std::string_view request) {
    const RequestLine line = requestLine(request);
    if (line.method.empty()) return {};
    return std::string(line.method) + " " + std::string(line.target.substr(0, line.target.find('?')));
}

bool isTlsHandshake(std::string_view request) {
    return request.starts_with("\x16\x03");  // a TLS record of the handshake, version 3.x
}

std::string ignoredRequestReason(std::string_view request) {
    if (isTlsHandshake(request))
        return "a TLS handshake ignored: the device speaks plain HTTP; ask for http://, not https://";
    const RequestLine line = requestLine(request);
    if (line.method.empty()) return {};
    std::string reason = printable(line.method) + " " + printable(line.target.substr(0, kShownTarget));
    if (line.target.size() > kShownTarget) reason += "...";
    reason += " ignored: the device answers GET only";
    if (line.method == "POST") reason += "; make the form method=\"get\"";
    return reason;
}

HttpOutcome HttpResponder::handle(Device& device, std::string_view data) {
    return handle(device, data, response_);
}

HttpOutcome HttpResponder::handle(Device& device, std::string_view data, std::string& out) {
    out.clear();
    lastAnswer_ = HttpAnswer::NotRequest;
    if (data.size() <= kGet.size()) {
        // A first segment of a request split right at its start; anything else this short is no request.
        for (size_t i = 0; i < data.size(); ++i)
            if (lowerChar(data[i]) != kGet[i]) return HttpOutcome::Ignore;
        lastAnswer_ = HttpAnswer::None;
        return HttpOutcome::KeepWaiting;
    }
    request_.resize(data.size());
    for (size_t i = 0; i < data.size(); ++i) request_[i] = kLowered[static_cast<uint8_t>(data[i])];
    const std::string_view text = request_;
    if (!text.starts_with(kGet)) return HttpOutcome::Ignore;

    const RequestedPath path = requestedPath(text);
    const auto found = device.lookup(path.hash);
    if (!found) {
        lastAnswer_ = HttpAnswer::NotFound;
        out.assign(kNotFoundResponse);
        return HttpOutcome::Respond;
    }
    const LookupRecord& entry = *found;
    const bool isFile = (entry.flags & img::kObjectEntry) == 0;
    // A form handler is protected like a page: its query is applied only once the credential is checked.
    if (requirePasswords_ && isFile && (entry.flags & img::kFilePasswordRequired) &&
        !authorized(device, data)) {
        lastAnswer_ = HttpAnswer::Unauthorized;
        out.assign("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"");
        appendRealm(device.deviceName, out);
        out += "\"\r\n\r\n<h1>401 Unauthorized: this page needs a user name and password</h1>\r\n";
        return HttpOutcome::Respond;
    }
    return writeEntryResponse(device, entry, text, path.extension(), out);
}

HttpOutcome HttpResponder::writeEntryResponse(Device& device, const LookupRecord& entry,
                                              std::string_view request, std::string_view extension,
                                              std::string& out) {
    auto fail = [this, &out] {
        lastAnswer_ = HttpAnswer::Fault;
        out.clear();
        return HttpOutcome::CloseWithoutResponse;
    };
    if (entry.flags & img::kFileFormHandler) {
        lastAnswer_ = HttpAnswer::FormHandler;
        applyQuery(device, request);
        if (!renderFile(device, entry.address, entry.length, img::kFilePage, out)) return fail();
        addPageHeader(contentTypeFor(extension), true, out);
        return HttpOutcome::Respond;
    }
    if ((entry.flags & img::kObjectEntry) && hasValueText(entry.flags)) {
        lastAnswer_ = HttpAnswer::Value;
        if (!appendObjectValue(device, entry, out)) return fail();
        out += "\r\n";
        addPageHeader("text/plain", false, out);
        return HttpOutcome::Respond;
    }
    lastAnswer_ = (entry.flags & img::kFilePage) ? HttpAnswer::Page : HttpAnswer::File;
    if (!renderFile(device, entry.address, entry.length, entry.flags, out)) return fail();
    if (entry.flags & (img::kFilePage | img::kFileFormHandler))
        addPageHeader(contentTypeFor(extension), true, out);
    return HttpOutcome::Respond;
}
void HttpResponder::insertScriptInBody(std::string& text) const {
    constexpr std::string_view kBodyEnd = "</body>";
    size_t at = text.size();
    for (size_t end = text.size(); end >= kBodyEnd.size(); --end) {
        const size_t start = end - kBodyEnd.size();
        size_t i = 0;
        while (i < kBodyEnd.size() && lowerChar(text[start + i]) == kBodyEnd[i]) ++i;
        if (i == kBodyEnd.size()) {
            at = start;
            break;
        }
    }
    text.insert(at, pageScript_);
}

void HttpResponder::insertScriptBehindOwnHeader(std::string_view type, std::string& out) const {
    const size_t headerEnd = out.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return;
    const std::string header = lowerCase(std::string_view(out).substr(0, headerEnd));
    if (header.size() < 13 || header.compare(8, 5, " 200 ") != 0) return;
    // The header's own fields, each as the offset of its line's "\r\n" and its value.
    struct Field {
        size_t line = std::string::npos;
        std::string_view value;
    };
    auto field = [&header](std::string_view name) {
        Field f;
        f.line = header.find("\r\n" + std::string(name) + ":");
        if (f.line == std::string::npos) return f;
        const size_t start = f.line + 2 + name.size() + 1;
        const size_t end = std::min(header.find("\r\n", start), header.size());
        f.value = trimBlanks(std::string_view(header).substr(start, end - start));
        return f;
    };
    const Field contentType = field("content-type");
    const bool html = contentType.line == std::string::npos ? type == http::kHtmlType
                                                            : contentType.value.starts_with(http::kHtmlType);
    const Field encoding = field("content-encoding");
    const bool gzipped = encoding.line != std::string::npos;
    if (!html || (gzipped && (encoding.value != "gzip" || !inflater_))) return;
    std::string body = out.substr(headerEnd + 4);
    if (gzipped) {
        std::optional<std::string> inflated = inflater_(body);
        if (!inflated) return;
        body = std::move(*inflated);
    }
    insertScriptInBody(body);
    // The header as the page wrote it, but for the length, which is the new body's, and the encoding,
    // which is gone.
    std::string rewritten;
    size_t at = 0;
    while (at < headerEnd) {
        size_t end = out.find("\r\n", at);
        if (end == std::string::npos || end > headerEnd) end = headerEnd;
        const std::string_view line = std::string_view(header).substr(at, end - at);
        if (line.starts_with("content-length:")) {
            rewritten += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        } else if (!line.starts_with("content-encoding:")) {
            rewritten.append(out, at, end - at);
            rewritten += "\r\n";
        }
        at = end + 2;
    }
    rewritten += "\r\n";
    rewritten += body;
    out = std::move(rewritten);
}

void HttpResponder::addPageHeader(std::string_view type, bool unlessPresent, std::string& out) {
    if (!pageHeaders_) return;
    const bool ownHeader = unlessPresent && out.starts_with("HTTP/");
    if (!pageScript_.empty()) {
        if (ownHeader)
            insertScriptBehindOwnHeader(type, out);
        else if (type == http::kHtmlType)
            insertScriptInBody(out);
    }
    if (ownHeader) return;
    // The length lets a client tell a whole answer from one cut short by a dropped connection.
    char length[24];
    const auto [lengthEnd, ec] = std::to_chars(length, length + sizeof length, out.size());
    header_.assign(kStatusOk);
    header_ += type;
    header_ += "\r\nContent-Length: ";
    header_.append(length, lengthEnd);
    header_ += "\r\n\r\n";
    out.insert(0, header_);
}

}  // namespace brindlecor::server
