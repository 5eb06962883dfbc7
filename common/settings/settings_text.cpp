/*
 * Splits a settings file into lines, each keeping its text and its exact end, and sorts each line
 * into a section, a broken section, an entry or something else. Lines it cannot use are recorded
 * as problems. Reading carries along which section the lines above opened, so an entry counts as a
 * setting only under a section named "Config" in any case. value, set and remove look only at
 * those setting lines, and bytes joins every line's text and end again, so lines no call touched
 * come back unchanged.
 */
#include "common/settings/settings_text.h"

#include "common/text/echo_text.h"
#include "common/text/text.h"

namespace brindlecor {

namespace {

constexpr std::string_view kConfigSection = "Config";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where a line stands: which section the lines above it opened.
constexpr int kBeforeSections = 0;
constexpr int kInConfig = 1;
constexpr int kInOtherSection = 2;
// Entered on a section line with no "]" or with text after it; entries below are not settings and,
// since the section is no longer kBeforeSections, draw no "above the first section" problem.
constexpr int kInUnreadableSection = 3;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Only A-Z are folded, by adding 32, so bytes outside ASCII must match exactly: "Config" matches
// "CONFIG" but not "Config ".
bool sameSettingKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string escapeSetting(std::string_view raw) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // A space at either end would be trimmed away when read back, so it becomes \x20 while
        // inner spaces stay: "[x] = y " gives "\x5Bx] \x3D y\x20".
        const bool edgeSpace = c == ' ' && (i == 0 || i + 1 == raw.size());
        // A key must not begin like a comment or a section line.
        const bool lineStart = i == 0 && (c == '#' || c == ';' || c == '[');
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F || c == '=' || edgeSpace || lineStart) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reads left to right, so a doubled backslash followed by "x41" gives one backslash and "x41", not
// "A". A "\x" with fewer than two hex digits after it is copied as written.
std::string unescapeSetting(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                   hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
            // Two hex digits give one byte from 0 to 255, so \x00 puts a NUL inside the string.
            out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A CR directly followed by LF is one end, so "a\r\n" is one line while "a\n\r" is "a" and an
// empty line. A last line without an end keeps an empty end, and empty input gives no lines.
SettingsText::SettingsText(std::string_view bytes) {
    int section = kBeforeSections;
    size_t at = 0;
    while (at < bytes.size()) {
        Line line;
        const size_t stop = bytes.find_first_of("\r\n", at);
        if (stop == std::string_view::npos) {
            line.text = bytes.substr(at);
            at = bytes.size();
        } else {
            line.text = bytes.substr(at, stop - at);
            const bool crlf = bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n';
            line.end = bytes.substr(stop, crlf ? 2 : 1);
            at = stop + line.end.size();
        }
        // Lines are numbered from 1, only the first may carry a byte-order mark, and section
        // carries from one call to the next.
        readLine(line, static_cast<int>(lines_.size()) + 1, lines_.empty(), section);
        lines_.push_back(std::move(line));
    }
}

void SettingsText::readLine(Line& line, int number, bool first, int& section) {
    std::string_view text = line.text;
    // The mark is skipped only for reading; it stays in line.text so bytes() writes it back, and
    // valueAt is shifted by its size so that it indexes line.text.
    const size_t mark =
        first && text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    text.remove_prefix(mark);
    const std::string_view content = trimBlanks(text);
    auto problem = [&](std::optional<std::string> key, std::string reason) {
        problems_.push_back({number, std::move(key), std::move(reason) + ": " + quotedExcerpt(content)});
    };
    // Blank and comment lines stay Kind::Other and raise no problem.
    if (content.empty() || content.front() == ';' || content.front() == '#') return;
    if (content.front() == '[') {
        const size_t close = content.find(']');
        const std::string_view after =
            close == std::string_view::npos ? "" : trimBlanks(content.substr(close + 1));
        if (close == std::string_view::npos ||
            !(after.empty() || after.front() == ';' || after.front() == '#')) {
            // Which section the lines below belong to cannot be told, so none of them is taken as a setting.
            line.kind = Kind::BadSection;
            section = kInUnreadableSection;
            problem(std::nullopt, close == std::string_view::npos ? "a section line without its \"]\""
                                                                  : "text after the \"]\" of a section line");
            return;
        }
        line.kind = Kind::Section;
        // The name between the brackets is trimmed before comparing, so "[ Config ]" counts.
        line.config = sameSettingKey(trimBlanks(content.substr(1, close - 1)), kConfigSection);
        section = line.config ? kInConfig : kInOtherSection;
        return;
    }
    // The key ends at the first "=", so every later "=" belongs to the value: "RequirePasswords=on
    // ; lab=1" gives the value "on ; lab=1".
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        problem(std::nullopt, "neither KEY=VALUE, a [section] nor a comment");
        return;
    }
    line.kind = Kind::Entry;
    line.config = section == kInConfig;
    line.key = unescapeSetting(trimBlanks(text.substr(0, equals)));
    // For "Top = 1", equals is 4 and valueAt moves past the space to 6, so set() keeps "Top = "
    // and replaces only "1".
    size_t valueAt = equals + 1;
    while (valueAt < text.size() && isBlank(text[valueAt])) ++valueAt;
    line.valueAt = mark + valueAt;
    line.value = unescapeSetting(trimBlanks(text.substr(valueAt)));
    // A keyless entry stays an entry but is never a setting; its problem carries an empty key
    // rather than none.
    if (line.key.empty()) {
        line.config = false;
        problem(std::string(), "a value without a key");
    } else if (section == kBeforeSections) {
        problem(line.key, "a setting above the first section (settings belong in [Config])");
    }
}

// Searching from the end makes the last matching line win when a key appears more than once or in
// several Config sections.
std::optional<std::string> SettingsText::value(std::string_view key) const {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if (it->kind == Kind::Entry && it->config && sameSettingKey(it->key, key)) return it->value;
    return std::nullopt;
}

std::string SettingsText::lineEnd(size_t anchor) const {
    if (anchor < lines_.size() && !lines_[anchor].end.empty()) return lines_[anchor].end;
    for (const Line& line : lines_)
        if (!line.end.empty()) return line.end;
    return "\n";
}

void SettingsText::set(std::string_view key, std::string_view value) {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
        if (it->kind == Kind::Entry && it->config && sameSettingKey(it->key, key)) {
            // The key keeps its spelling and the spaces around "=" stay as they were.
            it->text = it->text.substr(0, it->valueAt) + escapeSetting(value);
            it->value = value;
            return;
        }
    }
    Line entry;
    entry.kind = Kind::Entry;
    entry.config = true;
    entry.key = key;
    entry.value = value;
    entry.text = escapeSetting(key) + "=";
    entry.valueAt = entry.text.size();
    entry.text += escapeSetting(value);

    // The scan keeps the last Config section line or Config entry inside a Config stretch. A line
    // that is no setting after the last entry is passed over, so the new entry goes right after
    // the last setting.
    size_t anchor = lines_.size();
    bool inConfig = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        // A bad section line has config false, so it ends a Config stretch just as a section of
        // another name does.
        if (line.kind == Kind::Section || line.kind == Kind::BadSection) inConfig = line.config;
        if (inConfig && (line.kind == Kind::Section || (line.kind == Kind::Entry && line.config))) anchor = i;
    }
    if (anchor == lines_.size()) {
        // No "Config" section yet: one is added at the end.
        const std::string end = lineEnd(lines_.size());
        // A last line without an end gets one first; otherwise the new section line would be
        // joined onto it.
        if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
        Line section;
        section.text = "[" + std::string(kConfigSection) + "]";
        section.end = end;
        section.kind = Kind::Section;
        section.config = true;
        lines_.push_back(std::move(section));
        entry.end = end;
        lines_.push_back(std::move(entry));
        return;
    }
    entry.end = lineEnd(anchor);
    // For "[Config]" with no end, anchor is 0 and no line has an end, so both lines get "\n",
    // giving "[Config]\nTop=1\n".
    if (lines_[anchor].end.empty()) lines_[anchor].end = entry.end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(anchor) + 1, std::move(entry));
}

// Matching entries in every Config section go at once; the same key under other sections stays.
bool SettingsText::remove(std::string_view key) {
    const size_t before = lines_.size();
    std::erase_if(lines_, [key](const Line& line) {
        return line.kind == Kind::Entry && line.config && sameSettingKey(line.key, key);
    });
    return lines_.size() != before;
}

std::string SettingsText::bytes() const {
    std::string out;
    for (const Line& line : lines_) out += line.text + line.end;
    return out;
}

}  // namespace brindlecor
