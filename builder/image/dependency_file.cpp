/*
 * Writes a make's dependency file. dependencyText escapes the image path as the rule's target and
 * every read that was found as a prerequisite, then adds an empty rule for each prerequisite.
 * writeDependencyFile refuses a path the make itself read, then replaces the file atomically. A
 * path holding a line break stops both with a problem text instead of a broken rule.
 */
#include "builder/image/dependency_file.h"

#include "builder/files/make_outputs.h"
#include "common/system/atomic_file.h"

namespace brindlecor::builder {

std::optional<std::string> escapeRulePath(std::string_view path) {
    std::string out;
    size_t backslashes = 0;
    for (char c : path) {
        if (c == '\n' || c == '\r') return std::nullopt;
        if (c == ' ' || c == '\t') {
            out.append(backslashes + 1, '\\');
        } else if (c == '#') {
            out += '\\';
        } else if (c == '$') {
            out += '$';
        }
        // Only a run of backslashes right before a blank or tab matters, so any other character
        // resets the count.
        backslashes = c == '\\' ? backslashes + 1 : 0;
        out += c;
    }
    return out;
}

DependencyText dependencyText(const std::string& target, const MakeFiles& files) {
    DependencyText result;
    const auto escapedTarget = escapeRulePath(absolutePath(target));
    if (!escapedTarget) {
        result.problem = "the image path holds a line break: " + target;
        return result;
    }
    // For target /o/out.kvb and one read /d/a.txt the text becomes "/o/out.kvb: \", a continuation
    // line "  /d/a.txt", a blank line, then "/d/a.txt:".
    std::string rules = *escapedTarget + ":";
    std::string emptyRules;
    for (const MakeFiles::Read& read : files.reads()) {
        if (!read.found) continue;  // a file that is not there can be no prerequisite of make
        const auto escaped = escapeRulePath(absolutePath(read.path));
        if (!escaped) {
            result.problem = "a path holds a line break: " + read.path;
            return result;
        }
        rules += " \\\n  " + *escaped;
        emptyRules += "\n" + *escaped + ":\n";
    }
    result.text = rules + "\n" + emptyRules;
    return result;
}

std::optional<std::string> writeDependencyFile(const std::string& path, const std::string& target,
                                               const MakeFiles& files) {
    const std::string failed = "cannot write the dependency file " + shownPath(path) + ": ";
    // Every refusal, including a NUL character, is reported with this one reason.
    if (outputRefusal(path, &files) != OutputRefusal::None) return failed + "the make reads it";
    const DependencyText rules = dependencyText(target, files);
    if (!rules.problem.empty()) return failed + rules.problem;
    std::error_code reason;
    if (!writeFileAtomically(path, rules.text, reason)) return failed + reason.message();
    return std::nullopt;
}

}  // namespace brindlecor::builder
