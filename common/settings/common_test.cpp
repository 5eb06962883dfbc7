/*
 * Checks the text helpers and the settings store: IP-address text, conversions between
 * Windows-1252 and UTF-8, escaping for a terminal, hex text, password scrambling, path display and
 * the recent-file list, then the store against real files in a temporary folder. The store tests
 * build each file with ordinary streams or system calls, open it through SettingsStore, and
 * compare its values, problems, error messages and the bytes left on disk. The last test forks two
 * writers at once to show that the lock file beside the settings file keeps both sets of changes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "common/format/password.h"
#include "common/settings/settings_store.h"
#include "common/text/ip_text.h"
#include "common/text/path_text.h"
#include "common/text/text.h"

namespace brindlecor {
namespace {

TEST(IpText, IpToLongReadsOctetsAsDesigned) {
    struct Case {
        const char* text;
        uint32_t expected;
        // Text with fewer than four octets, an empty trailing one included, still yields a value
        // (0) but fails hasFourOctets.
        bool fourOctets = true;
    } cases[] = {
        {"192.168.1.250", 0xFA01A8C0},
        {"10 . 0 . 0 . 7", 0x0700000A},
        {"1..2.3", 0x03020001},
        {"192.168.1", 0, false},
        {"10.0.0.7 x", 0x0700000A},
        {"10.0.0.7 rack 2", 0x4800000A},
        {"", 0, false},
        {"255.255.255.255", 0xFFFFFFFF},
        {"1.2.3.4.5", 0x04030201},
        {"192.168.0.200", 0xC800A8C0},
        {"1.2.3.", 0, false},
        {"0.0.0.0", 0},
    };
    for (const auto& c : cases) {
        auto v = IP_to_Long(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.expected) << c.text;
        EXPECT_EQ(hasFourOctets(c.text), c.fourOctets) << c.text;
    }
    // An octet over 255, or one too long for any integer, yields no value at all rather than 0.
    EXPECT_FALSE(IP_to_Long("1.2.3.256").has_value());
    EXPECT_FALSE(IP_to_Long("1.2.99999999999999999999.4").has_value());
    EXPECT_EQ(Long_to_IP(0xFA01A8C0), "192.168.1.250");
    // addressPart drops a trailing label such as a room name; text with no label comes back whole,
    // empty text included.
    EXPECT_EQ(addressPart("192.168.1.250 Boiler room"), "192.168.1.250");
    EXPECT_EQ(addressPart("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(addressPart(""), "");
}

TEST(Text, Utf8FromWindows1252) {
    EXPECT_EQ(utf8FromWindows1252("Room 12"), "Room 12");
    // 0xE9 is é and 0x80 the euro sign as Windows-1252 maps them; 0x81, which Windows-1252 leaves
    // unassigned, becomes the C1 control U+0081 so that no byte is lost.
    EXPECT_EQ(utf8FromWindows1252("\xE9\x80\x9F\x81\xFF"), "\u00E9\u20AC\u0178\u0081\u00FF");
}

TEST(Text, HexText) {
    // The width is a minimum in hex digits: 0x20 at width 4 is padded to 0x0020, while 0x12345 at
    // width 4 keeps all five digits.
    EXPECT_EQ(prefixedHex(0x20, 4), "0x0020");
    EXPECT_EQ(prefixedHex(0x03B5BF26, 8), "0x03B5BF26");
    EXPECT_EQ(prefixedHex(0xFFFFFFFF, 8), "0xFFFFFFFF");
    EXPECT_EQ(prefixedHex(0, 2), "0x00");
    EXPECT_EQ(prefixedHex(0x12345, 4), "0x12345");  // never cut
}

// What this system writes as UTF-8 comes back byte for byte, the unassigned bytes included, which typed text
// may not hold.
TEST(Text, Windows1252FromUtf8TakesEveryByteBack) {
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    // All 256 bytes survive the trip out and back, while typed text refuses the same string
    // because it holds the C1 controls of the unassigned bytes.
    EXPECT_EQ(windows1252FromUtf8(utf8FromWindows1252(every)), every);
    EXPECT_EQ(windows1252FromTypedUtf8(utf8FromWindows1252(every)), std::nullopt);
    // A cut-short lead byte, an overlong form and a character outside Windows-1252 are each
    // refused.
    for (const char* bad : {"\xC3", "\xC0\xAE", "\u4E2D"})
        EXPECT_EQ(windows1252FromUtf8(bad), std::nullopt) << bad;
}

// Nothing a terminal would obey gets through: control characters of every range and bytes that are no
// UTF-8 come as \xHH, whatever else the text says stays readable.
TEST(Text, EscapedForTerminal) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"temp Zo\u00eb \u20ac", "temp Zo\u00eb \u20ac"},
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"a\r\nb\tc\x7F", "a\\x0D\\x0Ab\\x09c\\x7F"},
        {"\u009B2J\u009D", "\\x9B2J\\x9D"},  // C1 controls, as UTF-8
        {"\x9B"
         "2J",
         "\\x9B2J"},                          // a lone byte that is no UTF-8
        {"\xC3", "\\xC3"},                    // cut short
        {"\xC0\x9B", "\\xC0\\x9B"},           // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
        {"\\x41", "\\x41"},                   // only what a terminal obeys is escaped
    };
    for (const auto& c : cases) EXPECT_EQ(escapedForTerminal(c.in), c.out) << c.in;
    EXPECT_EQ(escapedForTerminal(utf8FromWindows1252("\x1B\x81\x9D\xE9")), "\\x1B\\x81\\x9D\u00e9")
        << "the unassigned Windows-1252 bytes are C1 controls once shown";
}

// Each byte must map to a distinct character that maps back to it, so the two conversions are
// inverses over all 256 bytes; the known pairs pin a few points, the unassigned bytes kept as
// their own C1 controls among them.
TEST(Text, EveryWindows1252ByteHasACharacterOfItsOwn) {
    const std::map<uint8_t, char16_t> known = {
        {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFF, 0x00FF},
    };
    std::set<char16_t> seen;
    std::string unassigned;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const char16_t c = windows1252Char(byte);
        // insert returns false on a repeat, which catches two bytes sharing one character.
        EXPECT_TRUE(seen.insert(c).second) << b;
        EXPECT_EQ(windows1252Byte(c), byte) << b;
        if (isUnassignedWindows1252(byte)) unassigned += static_cast<char>(byte);
    }
    for (const auto& [byte, c] : known) EXPECT_EQ(windows1252Char(byte), c) << int{byte};
    EXPECT_EQ(unassigned, "\x81\x8D\x8F\x90\x9D");
    EXPECT_EQ(windows1252Byte(0x0080), std::nullopt) << "0x80 is the euro sign, not its control character";
    EXPECT_EQ(windows1252Byte(0x4E2D), std::nullopt);
    EXPECT_EQ(utf8ForDisplay("\x80\x81\x9D"), "\u20AC??") << "a terminal shows the unassigned ones as ?";
}

// scramblePassword pads the password to a 16-byte field with fixedField and XORs it byte by byte
// with kScrambleKey; the loop rebuilds that to compare.
TEST(Password, ScramblingAndFields) {
    auto s = scramblePassword("abc");
    const std::string expected = fixedField("abc", 16);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(s[i], static_cast<uint8_t>(expected[i] ^ kScrambleKey[i])) << i;
    // The key digit itself scrambles to 0x00, which the settings store must keep.
    EXPECT_EQ(scramblePassword("9")[0], 0x00);
    // The no-password field scrambles to sixteen 0xFF bytes, the same bytes the Password key
    // defaults to.
    auto none = scramblePassword(noPasswordField(16));
    for (auto b : none) EXPECT_EQ(b, 0xFF);
    // fixedField cuts longer text to the width, and empty text comes back as spaces only.
    EXPECT_EQ(fixedField("abcdefghijklmnopqrs", 16), "abcdefghijklmnop");
    EXPECT_TRUE(isAllSpaces(fixedField("", 16)));
}

TEST(Text, LowerCaseFollowsWindows1252) {
    EXPECT_EQ(lowerCase("Index.HTM"), "index.htm");
    // Upper-case letters of Windows-1252 above 0x7F lower too (0xC4 to 0xE4, 0x8A to 0x9A, 0x9F to
    // 0xFF), while 0xD7 and 0xDF, which have no case partner there, stay as they are.
    EXPECT_EQ(lowerCase("\xC4\xD7\xDE\x8A\x9F\xDF"), "\xE4\xD7\xFE\x9A\xFF\xDF");
    EXPECT_EQ(trimSpaces("  a b  "), "a b");
}

TEST(Text, Utf8ToWindows1252) {
    struct Case {
        std::string_view utf8;
        std::optional<std::string> bytes;
    } cases[] = {
        {"Lab 7", "Lab 7"},
        {"K\xC3\xBC"
         "che \xE2\x82\xAC",
         "K\xFC"
         "che \x80"},  // ü and the euro sign
        {"\xC5\xB8\xC3\xBF", "\x9F\xFF"},
        {"\xE4\xB8\xAD", std::nullopt},  // a character Windows-1252 lacks
        {"\xC2\x81", std::nullopt},      // U+0081, a byte Windows-1252 leaves unused
        {"K\xFC"
         "che",
         std::nullopt},              // Windows-1252 already: not UTF-8
        {"\xC0\xA0", std::nullopt},  // an overlong space
        {"\xC3", std::nullopt},      // cut short
    };
    // Each accepted case must also come back through utf8ForDisplay to the same UTF-8, so the two
    // conversions agree.
    for (const auto& c : cases) {
        EXPECT_EQ(windows1252FromTypedUtf8(c.utf8), c.bytes) << c.utf8;
        if (c.bytes) {
            EXPECT_EQ(utf8ForDisplay(*c.bytes), c.utf8) << "and back";
        }
    }
}

TEST(PathText, DisplayNameDirectoryAndRecentList) {
    // The display name keeps only the last folder and the file behind "..", with the path's own
    // separator; a file right under a root has no folder to show and gives empty text.
    EXPECT_EQ(pathDisplayName("C:\\sites\\demo\\demo.kvd"), "..\\demo\\demo.kvd");
    EXPECT_EQ(pathDisplayName("/home/u/demo/demo.kvd"), "../demo/demo.kvd");
    EXPECT_EQ(pathDisplayName("C:\\x.kvd"), "");
    EXPECT_EQ(pathDirectory("/a/b/c.kvb"), "/a/b");
    EXPECT_EQ(pathDirectory("c:x.kvb"), "c:");
    // A name with no folder in it is taken to lie beside the executable.
    EXPECT_EQ(pathDirectory("plain"), executableFolder());

    // addRecentEntry moves an entry to the front and keeps four: true means the list changed, so
    // re-adding the first entry gives false, and adding e pushes c off the end.
    std::vector<std::string> list{"a", "b", "c", "d"};
    EXPECT_FALSE(addRecentEntry(list, "a"));
    EXPECT_TRUE(addRecentEntry(list, "d"));
    EXPECT_EQ(list, (std::vector<std::string>{"d", "a", "b", "c"}));
    EXPECT_TRUE(addRecentEntry(list, "e"));
    EXPECT_EQ(list, (std::vector<std::string>{"e", "d", "a", "b"}));
}

class SettingsStoreTest : public ::testing::Test {
  protected:
    // The folder is named after the random seed and the test, so different tests and runs with
    // different seeds do not share files; leftovers of an earlier run are removed first, and the
    // folder itself is not made here, so the store has to make it.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        file_ = (dir_ / "Tamarquill.conf").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Reads the whole file in binary, so comparisons see every byte as written.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir_;
    std::string file_;
};

TEST_F(SettingsStoreTest, KeysIgnoreCaseAndValuesKeepEveryByte) {
    SettingsStore store(file_);
    EXPECT_EQ(store.getSetting("DownloadPort", "26481"), "26481");
    std::string all;
    // The value holds every byte from 0 to 255, NUL, newline, '=' and '[' included, and must read
    // back whole through a fresh store.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    ASSERT_TRUE(store.saveSetting("Password", all));
    // IPlist1 and IPList1 differ only in case, so the second save replaces the first.
    ASSERT_TRUE(store.saveSetting("IPlist1", " 10.0.0.1 lab "));
    ASSERT_TRUE(store.saveSetting("IPList1", "10.0.0.2"));
    // Keys that look like a comment or a section header must still read back as keys.
    ASSERT_TRUE(store.saveSetting("#not a comment", "[x]"));
    ASSERT_TRUE(store.saveSetting("[Config]", "k=v"));

    SettingsStore reread(file_);
    EXPECT_EQ(reread.getSetting("password", ""), all);
    EXPECT_EQ(reread.getSetting("IPLIST1", ""), "10.0.0.2");
    EXPECT_EQ(reread.getSetting("#not a comment", ""), "[x]");
    EXPECT_EQ(reread.getSetting("[config]", ""), "k=v");
    EXPECT_TRUE(reread.contains("iplist1"));
    EXPECT_FALSE(reread.contains("IPList2"));
    EXPECT_TRUE(reread.deleteSetting("iplist1"));
    // Deleting a key that is not there succeeds.
    EXPECT_TRUE(reread.deleteSetting("never-there"));
    EXPECT_EQ(SettingsStore(file_).getSetting("IPList1", "127.0.0.1"), "127.0.0.1");
    EXPECT_FALSE(SettingsStore(file_).contains("IPList1"));
    // A value that is empty, or that reads as some default, is there all the same.
    ASSERT_TRUE(store.saveSetting("Editor", ""));
    EXPECT_TRUE(SettingsStore(file_).contains("EDITOR"));
}

TEST_F(SettingsStoreTest, ALineThatCannotBeReadIsNamedAndKeptByEveryRewrite) {
    std::filesystem::create_directories(dir_);
    std::ofstream(file_) << "[Config]\n; lab box\nPassword abc\nTop=1\n";
    SettingsStore store(file_);
    EXPECT_TRUE(store.damaged());
    ASSERT_EQ(store.problems().size(), 1u);
    EXPECT_EQ(store.problems()[0].text,
              "settings file " + file_ +
                  ", line 3: neither KEY=VALUE, a [section] nor a comment: \"Password abc\"");
    EXPECT_TRUE(store.mayHide("Password")) << "a line whose key cannot be told may hide any key";
    EXPECT_EQ(store.getSetting("Password", "none"), "none");
    EXPECT_EQ(store.getSetting("Top", ""), "1");
    // The rewrite changes Top in place and keeps the comment and the bad line where they were.
    ASSERT_TRUE(store.saveSetting("Top", "10"));
    EXPECT_EQ(read(file_), "[Config]\n; lab box\nPassword abc\nTop=10\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2) << "the file and its lock";

    // Top now stands before any section, so it is a problem line, but one that names its key, and
    // mayHide matches it regardless of case.
    std::ofstream(file_) << "Top=1\n[Config]\n";
    const SettingsStore outside(file_);
    EXPECT_TRUE(outside.mayHide("top"));
    EXPECT_FALSE(outside.mayHide("Password")) << "the line names its key";
    // A missing file is no problem at all.
    EXPECT_FALSE(SettingsStore((dir_ / "absent.conf").string()).mayHide("Password"));
}

// A file that cannot be read at all reads as defaults, may hide any key, and is never written over.
TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsLeftAsItIs) {
    // Each case puts something in place of the file that must be neither read nor replaced: the
    // store must say why, read defaults, refuse both writes and leave the file's type as it was.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directories(path + "/inside"); },
         "is a folder"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "is not a regular file"},
        {"too large",
         [](const std::string& path) {
             // The limit's worth of ';' after the header takes the file past kMaxSettingsFileSize
             // by the header's length.
             std::ofstream(path) << "[Config]\nTop=1\n" << std::string(kMaxSettingsFileSize, ';');
         },
         "is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        c.make(file_);
        const auto before = std::filesystem::status(file_).type();
        SettingsStore store(file_);
        ASSERT_EQ(store.problems().size(), 1u) << c.name;
        EXPECT_EQ(store.problems()[0].text, "settings file " + file_ + " " + c.reason) << c.name;
        // RequirePasswords is never written, yet it is still reported as possibly hidden.
        EXPECT_TRUE(store.mayHide("RequirePasswords")) << c.name;
        EXPECT_EQ(store.getSetting("Top", "0"), "0") << c.name;
        EXPECT_FALSE(store.saveSetting("Top", "10")) << c.name;
        EXPECT_FALSE(store.deleteSetting("Top")) << c.name;
        EXPECT_EQ(store.lastError(),
                  "Cannot write settings file " + file_ + ": it " + c.reason + ", so it is left as it is")
            << c.name;
        EXPECT_EQ(std::filesystem::status(file_).type(), before) << c.name;
    }
}

TEST_F(SettingsStoreTest, ARewriteGoesThroughALinkToItsTarget) {
    std::filesystem::create_directories(dir_ / "dotfiles");
    std::ofstream(dir_ / "dotfiles" / "Tamarquill.conf") << "[Config]\nTop=1\n";
    // The settings path is a relative link into dotfiles; after the save it must still be a link
    // and the target must hold the new line.
    std::filesystem::create_symlink("dotfiles/Tamarquill.conf", file_);
    ASSERT_TRUE(SettingsStore(file_).saveSetting("Left", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_EQ(read((dir_ / "dotfiles" / "Tamarquill.conf").string()), "[Config]\nTop=1\nLeft=2\n");
}

TEST_F(SettingsStoreTest, UnwritableFolderIsReported) {
    std::filesystem::create_directories(dir_);
    // blocker is a regular file, so a path under it can neither be read nor get its folder made;
    // the failed stat gives ENOTDIR, which the store treats as no file.
    std::ofstream(dir_ / "blocker") << "x";
    const std::string file = (dir_ / "blocker" / "Tamarquill.conf").string();
    SettingsStore store(file);
    EXPECT_FALSE(store.damaged()) << "no file there is no damage";
    EXPECT_FALSE(store.saveSetting("Top", "1"));
    EXPECT_EQ(store.lastError(), "Cannot write settings file " + file + ": Not a directory");
}

// Each child saves its own 1000 keys, every save reloading the file under the lock; without the
// lock one child's rename could replace a file lacking the other's latest keys.
TEST_F(SettingsStoreTest, TwoProcessesChangingDifferentKeysAtOnceKeepEveryChange) {
    constexpr int kKeys = 1000;
    std::vector<pid_t> writers;
    for (const char* prefix : {"Tool", "Window"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SettingsStore store(file_);
            bool ok = true;
            // The save stands before && ok, so every save still runs after a failure.
            for (int i = 0; i < kKeys; ++i) ok = store.saveSetting(prefix + std::to_string(i), "v") && ok;
            ::_exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const SettingsStore after(file_);
    EXPECT_FALSE(after.damaged());
    int missing = 0;
    for (const char* prefix : {"Tool", "Window"})
        for (int i = 0; i < kKeys; ++i) missing += after.getSetting(prefix + std::to_string(i), "") != "v";
    EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace brindlecor
