/*
 * Tests SettingsText in three ways. The first reads files in the forms people and other tools
 * write. The second decodes backslashes and quotes a very long unreadable line. The third rewrites
 * or removes one setting while every other byte stays. Read cases check that the bytes come back
 * unchanged. Change cases reread the result and check the new value and that the number of
 * problems is the same.
 */
#include "common/settings/settings_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlecor {
namespace {

// The problems as "LINE:KEY" ("LINE:?" when the key cannot be told), joined by spaces.
std::string problemList(const SettingsText& text) {
    std::string out;
    for (const SettingsLineProblem& p : text.problems())
        out += (out.empty() ? "" : " ") + std::to_string(p.line) + ":" + p.key.value_or("?");
    return out;
}

TEST(SettingsText, ReadsWhatPeopleAndOtherToolsWrite) {
    struct Case {
        const char* name;
        std::string file;
        const char* value;  // of RequirePasswords; nullptr when the file gives none
        const char* problems = "";
    } cases[] = {
        {"plain", "[Config]\nRequirePasswords=on\n", "on"},
        {"a comment", "[Config]\n; lab box\nRequirePasswords=on\n", "on"},
        {"an indented # comment, no last line end", "  # lab box\n[Config]\nRequirePasswords=on", "on"},
        {"byte-order mark and CR LF", "\xEF\xBB\xBF[Config]\r\nRequirePasswords=on\r\n", "on"},
        {"lower case", "[config]\nrequirepasswords=on\n", "on"},
        {"spaces and tabs", "\n[ Config ]\t\n\tRequirePasswords = on \n", "on"},
        {"CR line ends", "[Config]\rRequirePasswords=on\r", "on"},
        {"a comment after the section", "[Config] ; main\nRequirePasswords=on\n", "on"},
        {"another section", "[Window]\nRequirePasswords=on\n", nullptr},
        {"the last one counts", "[Config]\nRequirePasswords=off\n[Window]\n[config]\nREQUIREPASSWORDS=on\n",
         "on"},
        {"back in another section", "[Config]\nRequirePasswords=on\n[Window]\nRequirePasswords=off\n", "on"},
        {"escapes", "[Config]\nRequirePasswords=o\\x6E\n", "on"},
        {"a value with ; and =", "[Config]\nRequirePasswords=on ; lab=1\n", "on ; lab=1"},
        {"a line that is no setting", "[Config]\nRequirePasswords=on\nthis is not a setting\n", "on", "3:?"},
        {"before any section", "RequirePasswords=on\n[Config]\n", nullptr, "1:RequirePasswords"},
        {"an unclosed section", "[Config\nRequirePasswords=on\n", nullptr, "1:?"},
        {"text after a section", "[Config] x\nRequirePasswords=on\n", nullptr, "1:?"},
        {"no key", "[Config]\n = on\nRequirePasswords=on\n", "on", "2:"},
        {"binary", std::string("\x89PNG\r\n\x1A\n\0\0", 10), nullptr, "1:? 2:? 3:?"},
    };
    // Every read case must give back its file byte for byte, unreadable lines and binary bytes
    // included.
    for (const auto& c : cases) {
        const SettingsText text(c.file);
        EXPECT_EQ(text.value("RequirePasswords").value_or("<none>"), c.value ? c.value : "<none>") << c.name;
        EXPECT_EQ(problemList(text), c.problems) << c.name;
        EXPECT_EQ(text.bytes(), c.file) << c.name;
    }
}

// Editor shows that a backslash starting no escape stays as written. Password checks three things:
// \x00 gives a NUL, a doubled backslash gives one, and a cut-short "\x4" is copied as is, giving
// six bytes.
TEST(SettingsText, BackslashesAsWrittenAndAProblemQuotedShort) {
    const SettingsText text("[Config]\nEditor=C:\\Tools\\ed.exe\nPassword=\\x00\\\\q\\x4\n" +
                            std::string(1000000, '\x01') + "\n");
    EXPECT_EQ(text.value("Editor"), "C:\\Tools\\ed.exe");
    EXPECT_EQ(text.value("Password"), std::string("\0\\q\\x4", 6));
    std::string quoted;
    for (int i = 0; i < 60; ++i) quoted += "\\x01";
    // Only the million-byte line is a problem; its reason must quote just 60 escaped bytes
    // followed by "...".
    ASSERT_EQ(text.problems().size(), 1u);
    EXPECT_EQ(text.problems()[0].reason,
              "neither KEY=VALUE, a [section] nor a comment: \"" + quoted + "\"...");
}

// Case values use nullptr to mean a removal. The expected texts show four rules: the section's
// spacing, line ends and byte-order mark are kept, new entries follow the last setting, the later
// Config section is used, and an entry above every section is left alone.
TEST(SettingsText, ARewriteChangesOneLineAndKeepsEveryOther) {
    struct Case {
        const char* name;
        std::string file;
        const char* key;
        const char* value;  // nullptr: remove the key
        std::string expected;
    } cases[] = {
        {"a new file", "", "Top", "10", "[Config]\nTop=10\n"},
        {"another section stays", "[Window]\nGeometry=12\n; note\n", "Password", "x",
         "[Window]\nGeometry=12\n; note\n[Config]\nPassword=x\n"},
        {"lower-case section", "[config]\nTop=1\n", "Password", "x", "[config]\nTop=1\nPassword=x\n"},
        {"in place, spacing, ends and mark kept",
         "\xEF\xBB\xBF; lab box\r\n[Config]\r\nTop = 1\r\n\r\n[Window]\r\nA=b", "TOP", "2",
         "\xEF\xBB\xBF; lab box\r\n[Config]\r\nTop = 2\r\n\r\n[Window]\r\nA=b"},
        {"added after the section's last setting", "[Config]\r\nTop = 1\r\n\r\n[Window]\r\nA=b", "Left", "3",
         "[Config]\r\nTop = 1\r\nLeft=3\r\n\r\n[Window]\r\nA=b"},
        {"a line that is no setting stays", "[Config]\nTop=1\nthis is not a setting\n[Window]\nX=1", "Left",
         "3", "[Config]\nTop=1\nLeft=3\nthis is not a setting\n[Window]\nX=1"},
        {"no last line end", "[Config]", "Top", "1", "[Config]\nTop=1\n"},
        {"the later of two sections", "[Config]\nTop=1\n[Config]\nTop=2\n", "top", "3",
         "[Config]\nTop=1\n[Config]\nTop=3\n"},
        {"a setting outside the sections stays", "RequirePasswords=on\n", "Top", "1",
         "RequirePasswords=on\n[Config]\nTop=1\n"},
        {"key and value escaped", "[Config]\n", ";lab", "[x] = y ",
         "[Config]\n\\x3Blab=\\x5Bx] \\x3D y\\x20\n"},
        {"removed from every Config section only", "[Config]\nTop=1\n[Window]\nTop=9\n[CONFIG]\ntop=2\n",
         "TOP", nullptr, "[Config]\n[Window]\nTop=9\n[CONFIG]\n"},
        {"removing what is not there", "; only a comment", "Top", nullptr, "; only a comment"},
    };
    // Each case rereads what was written. The key must read as set, or be absent after a removal.
    // The problem count must equal the original file's, so a change adds no unreadable line.
    for (const auto& c : cases) {
        SettingsText text(c.file);
        if (c.value) {
            text.set(c.key, c.value);
        } else {
            text.remove(c.key);
        }
        EXPECT_EQ(text.bytes(), c.expected) << c.name;
        // Rereading from bytes() checks the written text itself, not only the state held in
        // memory.
        const SettingsText reread(text.bytes());
        EXPECT_EQ(reread.value(c.key), c.value ? std::optional<std::string>(c.value) : std::nullopt)
            << c.name;
        EXPECT_EQ(reread.problems().size(), SettingsText(c.file).problems().size()) << c.name;
    }
}

}  // namespace
}  // namespace brindlecor
