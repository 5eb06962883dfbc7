/*
 * Scans page text for form tags that post to a .kvi form handler, and recognises HTML documents by
 * their first bytes. postedForms finds each "<form" tag, reads its attributes with readAttributes
 * and reduces the action to a file name with actionFile. It counts lines only forward across the
 * page, so the line and column of every form cost a single pass.
 */
#include "builder/site/page_advice.h"

#include <optional>

#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

bool isBlank(char c) {
    // The HTML blanks: space, tab, CR, LF and form feed.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

struct Attributes {
    std::optional<std::string> method;
    std::optional<std::string> action;
    size_t end = 0;  // just past the tag's ">" (or the page's end)
};

// The attributes of the tag whose name ends at `at`, read as a browser reads them: a name, optionally "="
// and a value in double or single quotes or up to a blank or ">".
Attributes readAttributes(std::string_view page, size_t at) {
    Attributes found;
    // Blanks and slashes between attributes are skipped, and a '>' outside a quoted value ends the
    // tag.
    while (at < page.size()) {
        while (at < page.size() && (isBlank(page[at]) || page[at] == '/')) ++at;
        if (at >= page.size() || page[at] == '>') break;
        const size_t nameStart = at;
        while (at < page.size() && !isBlank(page[at]) && page[at] != '=' && page[at] != '>' &&
               page[at] != '/')
            ++at;
        const std::string name = lowerCase(page.substr(nameStart, at - nameStart));
        while (at < page.size() && isBlank(page[at])) ++at;
        std::string value;
        if (at < page.size() && page[at] == '=') {
            ++at;
            while (at < page.size() && isBlank(page[at])) ++at;
            if (at < page.size() && (page[at] == '"' || page[at] == '\'')) {
                const char quote = page[at++];
                // A quoted value may hold '>', as in data-x="a>b", and with no closing quote it
                // runs to the end of the page.
                const size_t close = page.find(quote, at);
                const size_t valueEnd = close == std::string_view::npos ? page.size() : close;
                value = page.substr(at, valueEnd - at);
                at = close == std::string_view::npos ? page.size() : close + 1;
            } else {
                const size_t valueStart = at;
                while (at < page.size() && !isBlank(page[at]) && page[at] != '>') ++at;
                value = page.substr(valueStart, at - valueStart);
            }
        }
        // Only the first method and the first action count, as a browser ignores repeats; method
        // is lower-cased and trimmed, action only trimmed.
        if (name == "method" && !found.method) found.method = lowerCase(trimBlanks(value));
        if (name == "action" && !found.action) found.action = std::string(trimBlanks(value));
    }
    // At this point at stops either on '>' or at the page's end.
    found.end = at < page.size() ? at + 1 : page.size();
    return found;
}

// The file an action names: its last path segment without query or fragment.
std::string_view actionFile(std::string_view action) {
    // For example, "cgi/led.kvi?x=1#top" gives "led.kvi".
    action = action.substr(0, action.find_first_of("?#"));
    const size_t slash = action.rfind('/');
    return slash == std::string_view::npos ? action : action.substr(slash + 1);
}

}  // namespace

std::vector<PageAdvice> postedForms(std::string_view page, std::string_view selfName) {
    std::vector<PageAdvice> found;
    int line = 1;
    size_t lineStart = 0, counted = 0;
    for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        constexpr std::string_view kTag = "<form";
        // "<form" must be followed by a blank or '>', so "<formula" is skipped, and a "<form" at
        // the very end of the page has no such character and is skipped too.
        if (at + kTag.size() >= page.size() || lowerCase(page.substr(at, kTag.size())) != kTag ||
            !(isBlank(page[at + kTag.size()]) || page[at + kTag.size()] == '>'))
            continue;
        const Attributes attributes = readAttributes(page, at + kTag.size());
        // A missing method means GET, so only an explicit post counts.
        if (attributes.method != "post") continue;
        // A missing or empty action posts to the page itself, which is named by selfName.
        const std::string_view file =
            attributes.action && !attributes.action->empty() ? actionFile(*attributes.action) : selfName;
        // The .kvi extension matches in any case, as with "set.KVI".
        if (lowerCase(file).size() < 4 || !lowerCase(file).ends_with(".kvi")) continue;
        for (; counted < at; ++counted)
            if (page[counted] == '\n') {
                ++line;
                lineStart = counted + 1;
            }
        found.push_back({line, static_cast<int>(at - lineStart) + 1,
                         "<form method=\"post\"> sends to " + std::string(file) +
                             ", a form handler, which the device answers for GET only; make the form "
                             "method=\"get\""});
    }
    return found;
}

bool looksLikeHtml(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    while (!bytes.empty() && isBlank(bytes.front())) bytes.remove_prefix(1);
    // 14 bytes is the length of "<!doctype html".
    const std::string start = lowerCase(bytes.substr(0, 14));
    return start.starts_with("<!doctype html") || start.starts_with("<html");
}

}  // namespace brindlecor::builder
