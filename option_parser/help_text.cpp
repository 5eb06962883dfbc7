// The texts an option parser writes: its --help and its usage errors.
#include <algorithm>

#include "option_parser/option_parser.h"

namespace brindlecor::cli {

namespace {

constexpr size_t kLineWidth = 80;
constexpr size_t kWidestNameColumn = 30;  // a longer option starts its description on the next line

// text laid out in lines of at most kLineWidth, the first after `first` and each further one indented.
std::string wrapped(const std::string& first, const std::string& text, size_t indent) {
    // Words are cut at single spaces and placed after `first`; column counts the characters
    // already on the current line, so the test below breaks before any word that would end past
    // kLineWidth.
    std::string out = first, line;
    size_t column = first.size();
    size_t at = 0;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        // The column > indent test keeps a word at the start of a line even when it alone is wider
        // than the line, so an over-long word runs past column 80 rather than leaving an empty
        // line; at column == indent no space is added, so a `first` padded to the indent is
        // followed directly by the word.
        if (column + 1 + word.size() > kLineWidth && column > indent) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out + "\n";
}

// Text laid out anew in lines of at most kLineWidth; an empty line keeps paragraphs apart.
std::string reflowed(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        // Paragraphs end at a blank line, and single newlines inside one become spaces, so the
        // text's own line breaks do not matter. After the last paragraph, end + 2 passes
        // text.size() and ends the loop; an empty text gives an empty string.
        size_t end = text.find("\n\n", at);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(at, end - at);
        std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
        // wrapped ends each paragraph with a newline, so this one more makes the empty line
        // between paragraphs.
        if (!out.empty()) out += "\n";
        out += wrapped({}, paragraph, 0);
        at = end + 2;
    }
    return out;
}

}  // namespace

std::string OptionParser::title() const {
    return command_.empty() ? program_ : program_ + " " + command_;
}

std::string OptionParser::usageText() const {
    std::vector<std::string> lines;
    for (const std::string& line : synopsis_) lines.push_back(program_ + " " + line);
    if (lines.empty()) {
        std::string line = title();
        // A required operand shows bare ("FILE"), an optional one in brackets; [OPTIONS] appears
        // only when some declared option has help, since the built-in -h, --help does not count.
        if (operand_) line += operand_->required ? " " + operand_->metavar : " [" + operand_->metavar + "]";
        if (std::any_of(options_.begin(), options_.end(),
                        [](const Declared& option) { return !option.help.empty(); }))
            line += " [OPTIONS]";
        lines.push_back(line);
    }
    std::string text;
    // Later lines are indented by seven spaces, the width of "Usage: ", so they line up under the
    // first.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "       " : "Usage: ") + lines[i] + "\n";
    return text;
}

std::string OptionParser::helpText() const {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    Rows options;
    for (const Declared& option : options_) {
        if (option.help.empty()) continue;
        std::string names =
            option.shortName.empty() ? option.longName : option.shortName + ", " + option.longName;
        if (!option.metavar.empty()) names += " " + option.metavar;
        options.emplace_back(names, option.help);
    }
    options.emplace_back("-h, --help", "show this text");
    if (!version_.empty()) options.emplace_back("--version", "show the version");
    // Commands and options share one column, so that both tables read as one.
    size_t widest = 0;
    // Names longer than kWidestNameColumn do not widen the column: with "-o, --output OUT" (16)
    // the widest, indent is 2 + 16 + 2 = 20, and a 33-character name stays out of the count.
    auto widen = [&widest](const Rows& rows) {
        for (const auto& row : rows)
            if (row.first.size() <= kWidestNameColumn) widest = std::max(widest, row.first.size());
    };
    widen(commands_);
    widen(options);
    const size_t indent = 2 + widest + 2;
    auto table = [indent](const Rows& rows) {
        std::string text;
        for (const auto& [names, help] : rows) {
            std::string first = "  " + names;
            // Only a name wider than kWidestNameColumn leaves fewer than two spaces before the
            // column; it goes on a line of its own and its help starts on the next line at the
            // indent.
            if (first.size() + 2 > indent) {
                text += first + "\n";
                first.clear();
            }
            first.resize(indent, ' ');
            text += wrapped(first, help, indent);
        }
        return text;
    };

    // The description follows the usage lines directly; the Commands and Options headings each get
    // an empty line before them.
    std::string text = usageText() + reflowed(description_);
    if (!commands_.empty())
        text +=
            "\nCommands:\n" + table(commands_) + "'" + program_ + " COMMAND --help' describes a command.\n";
    text += "\nOptions:\n" + table(options);
    if (!closing_.empty()) text += "\n" + reflowed(closing_);
    return text;
}

std::string OptionParser::usageErrorText(const std::string& refusal) const {
    return title() + ": " + refusal + "\n" + usageText() + "Try '" + title() + " --help'.\n";
}

}  // namespace brindlecor::cli
