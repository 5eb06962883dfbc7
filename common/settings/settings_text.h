// The text of a settings file, line by line, read as INI readers read it: section names in any case,
// comment lines (";" and "#"), blank lines, spaces around "=", LF, CR LF or CR line ends, a UTF-8
// byte-order mark. Only the keys of sections named "Config" are settings. A change rewrites the one line it
// concerns (or adds one) and keeps every other byte as it was, lines that cannot be read included.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlecor {

// A line that could not be read as a setting, a section, a comment or a blank.
struct SettingsLineProblem {
    int line = 0;                    // counted from 1
    std::optional<std::string> key;  // the key the line sets, when that can be told
    std::string reason;              // what is wrong, quoting the line at a readable length
};

class SettingsText {
  public:
    SettingsText() = default;
    explicit SettingsText(std::string_view bytes);

    // The value that the last line setting key (compared without regard to case) in a "Config" section
    // gives, unescaped; nullopt when no such line is there.
    std::optional<std::string> value(std::string_view key) const;
    // Gives key the value: rewrites the line that value() reads, else adds a line after the last setting of
    // the last "Config" section (a section is added at the end when there is none).
    void set(std::string_view key, std::string_view value);
    // Removes every line of a "Config" section that sets key; false when there was none.
    bool remove(std::string_view key);

    // The whole text, every untouched line byte for byte as it was read.
    std::string bytes() const;
    // The lines that could not be read, as they were when the text was read.
    const std::vector<SettingsLineProblem>& problems() const { return problems_; }

  private:
    enum class Kind { Other, Section, BadSection, Entry };
    struct Line {
        std::string text;  // without its end
        std::string end;   // "\n", "\r\n", "\r", or "" for a last line that has none
        Kind kind = Kind::Other;
        bool config = false;  // a section named "Config", or a setting inside one
        std::string key;      // of an entry, unescaped
        std::string value;    // of an entry, unescaped
        size_t valueAt = 0;   // of an entry: where its value begins in text
    };
    void readLine(Line& line, int number, bool first, int& section);
    // The end that a line added after anchor takes: the anchor's, else the file's first, else LF.
    std::string lineEnd(size_t anchor) const;

    std::vector<Line> lines_;
    std::vector<SettingsLineProblem> problems_;
};

// Whether two keys (or section names) are the same without regard to the case of A-Z.
bool sameSettingKey(std::string_view a, std::string_view b);

// Encoding of one value or key for the file: printable ASCII stays, "\" and every other byte become "\\"
// and "\xHH"; "=", a leading or trailing space, and a leading "#", ";" or "[" are escaped too.
std::string escapeSetting(std::string_view raw);

// Inverse of escapeSetting. A "\" that begins neither "\\" nor "\xHH" stands for itself, as it does in
// what people write by hand.
std::string unescapeSetting(std::string_view text);

}  // namespace brindlecor
