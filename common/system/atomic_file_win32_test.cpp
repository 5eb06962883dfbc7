// The Windows pieces of common/: whole-file replacement, the regular-file check, the settings file under
// %APPDATA%, and names passed to the system as UTF-16.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include "common/settings/settings_store.h"
#include "common/system/atomic_file.h"
#include "common/system/regular_file_reader.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor {
namespace {

// A scratch folder, its paths in UTF-8 with "/", as the programs hold them.
class WindowsFiles : public ::testing::Test {
  protected:
    // This is the temporary folder plus a random number, with no trailing separator.
    // GetTempPathW's part ends in a backslash, so joining names with "/" gives the code under test
    // paths with both separators.
    std::string dir;
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        dir = utf8Text(temp) + "brindlecor-test-" + std::to_string(std::random_device()());
        ASSERT_TRUE(CreateDirectoryW(wideText(dir).c_str(), nullptr));
    }
    void TearDown() override {
        // Only plain files one level deep are deleted here. A test that makes a folder removes it
        // itself, or RemoveDirectoryW fails on a folder that is not empty.
        for (const std::string& name : entries()) DeleteFileW(wideText(dir + "/" + name).c_str());
        RemoveDirectoryW(wideText(dir).c_str());
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(wideText(dir + "/" + name).c_str(), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) {
        std::ifstream in(wideText(dir + "/" + name).c_str(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(wideText(dir + "/*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            // Names come back through utf8Text, so they compare equal to the UTF-8 names the tests
            // pass in. The "." and ".." entries are dropped.
            const std::string name = utf8Text(found.cFileName);
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WindowsFiles, ReplacesTheWholeFileUnderItsUtf8NameAndLeavesNothingBeside) {
    const std::string name =
        "Gr\xC3\xBC\xC3\x9F"
        "e-\xE6\x97\xA5.kvb";  // "Grüße-日.kvb"
    put(name, "an older and much longer content");
    std::error_code error;
    // The view is 9 bytes long, so it keeps its embedded NUL. The new content is shorter than the
    // old, so a stale tail would show.
    ASSERT_TRUE(writeFileAtomically(dir + "/" + name, std::string_view("new\0bytes", 9), error))
        << error.message();
    EXPECT_EQ(get(name), std::string("new\0bytes", 9));
    EXPECT_EQ(entries(), std::vector<std::string>{name});
    // This one joins with a backslash and names a file that does not exist, so the fallback for a
    // missing target is covered too.
    ASSERT_TRUE(writeFileAtomically(dir + "\\fresh.kvb", "x", error)) << error.message();
    EXPECT_EQ(get("fresh.kvb"), "x");
}

TEST_F(WindowsFiles, AFailedWriteKeepsTheOldFileAndLeavesNothing) {
    put("out.kvb", "old");
    std::error_code error;
    // The parent folder is missing, so creating the temporary file fails and error must be set.
    EXPECT_FALSE(writeFileAtomically(dir + "/missing/out.kvb", "new", error));
    EXPECT_TRUE(error);
    CreateDirectoryW(wideText(dir + "/folder").c_str(), nullptr);
    EXPECT_FALSE(writeFileAtomically(dir + "/folder", "new", error));  // a folder is not written over
    EXPECT_FALSE(writeFileAtomically("NUL", "new", error));            // nor a device
    EXPECT_EQ(get("out.kvb"), "old");
    // Only the folder and the untouched file remain: none of the three failed writes left a .part
    // file behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "out.kvb"}));
    RemoveDirectoryW(wideText(dir + "/folder").c_str());
}

// A killed writer's temporary file goes with the next write of the same file; a live writer's (held open)
// and other files' stay.
TEST_F(WindowsFiles, TheNextWriteRemovesWhatAKilledWriterLeft) {
    put("out.kvb.0badf00d.part", "half");
    put("out.kvb.12345678.part", "being written");
    put("other.kvb.0badf00d.part", "another file's");
    // This handle is opened with share mode 0, as a live writer holds its file. The cleanup's own
    // exclusive open of it then fails, so the file survives.
    const HANDLE live = CreateFileW(wideText(dir + "/out.kvb.12345678.part").c_str(), GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    std::error_code error;
    ASSERT_TRUE(writeFileAtomically(dir + "/out.kvb", "image", error)) << error.message();
    CloseHandle(live);
    // out.kvb.0badf00d.part is gone. The file named for other.kvb matches a different target and
    // stays.
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"other.kvb.0badf00d.part", "out.kvb", "out.kvb.12345678.part"}));
}

TEST_F(WindowsFiles, OnlyARegularFileIsRead) {
    put("image.kvb", "abc");
    CreateDirectoryW(wideText(dir + "/site").c_str(), nullptr);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir + "/image.kvb", ""},
        {dir + "\\image.kvb", ""},
        {dir + "/site", "Image file " + dir + "/site is a folder"},
        {"NUL", "Image file NUL is a character device, not a regular file"},
        {"c:\\x\\com1.kvb", "Image file c:\\x\\com1.kvb is a character device, not a regular file"},
        {dir + "/none.kvb", "Cannot open image file " + dir + "/none.kvb: "},
    };
    for (const auto& c : cases) {
        // The limit of 100 is above the 3-byte content, so only the kind of file decides each
        // case.
        const RegularFileRead read = readRegularFile(c.path, 100, "image file");
        // Only the prefix is compared, because the missing-file message ends with the system's own
        // reason text. com1.kvb counts as a device even with an extension and in a folder that
        // does not exist.
        EXPECT_EQ(read.error.substr(0, c.error.size()), c.error) << c.path;
        EXPECT_EQ(read.ok(), c.error.empty()) << c.path;
        if (read.ok()) {
            EXPECT_EQ(read.bytes.size(), 3u);
        }
    }
    // With a limit of 2, the same 3-byte file is refused as too large.
    EXPECT_EQ(readRegularFile(dir + "/image.kvb", 2, "image file").error,
              "Image file " + dir + "/image.kvb is larger than 2 bytes");
    RemoveDirectoryW(wideText(dir + "/site").c_str());
}

TEST_F(WindowsFiles, TheSettingsLiveUnderAppData) {
    const std::wstring saved = _wgetenv(L"APPDATA") ? _wgetenv(L"APPDATA") : L"";
    _wputenv_s(L"APPDATA", wideText(dir).c_str());
    SettingsStore store = SettingsStore::forApplication("Tamarquill");
    std::string expected = dir + "/Brindlecor/Tamarquill.conf";
    // The store reports its path with "/" only, while dir may hold backslashes from GetTempPathW,
    // so the expected text gets the same treatment.
    std::replace(expected.begin(), expected.end(), '\\', '/');
    EXPECT_EQ(store.path(), expected);
    ASSERT_TRUE(store.saveSetting("IPList1", "10.0.0.7")) << store.lastError();
    // A fresh store finds the value under a lower-case key, so keys match without regard to case.
    EXPECT_EQ(SettingsStore::forApplication("Tamarquill").getSetting("iplist1", ""), "10.0.0.7");
    EXPECT_FALSE(SettingsStore::forApplication("Tamarquill").damaged());
    _wputenv_s(L"APPDATA", saved.c_str());
    // Saving leaves a .lock file beside the settings. Each DeleteFileW must succeed, so both files
    // must exist.
    for (const char* name : {"/Brindlecor/Tamarquill.conf", "/Brindlecor/Tamarquill.conf.lock"})
        EXPECT_TRUE(DeleteFileW(wideText(dir + name).c_str())) << name;
    RemoveDirectoryW(wideText(dir + "/Brindlecor").c_str());
}

TEST(WideText, Utf8RoundTripsAndOtherBytesAreWindows1252) {
    EXPECT_EQ(wideText("a/\xC3\xA9\xE6\x97\xA5"), L"a/\u00E9\u65E5");
    EXPECT_EQ(utf8Text(L"a/\u00E9\u65E5"), "a/\xC3\xA9\xE6\x97\xA5");
    EXPECT_EQ(wideText("caf\xE9 \x80"), L"caf\u00E9 \u20AC");  // not UTF-8: read as Windows-1252
    EXPECT_TRUE(isWindowsDeviceName("aux"));
    EXPECT_TRUE(isWindowsDeviceName("C:/site/Con.htm"));
    EXPECT_TRUE(isWindowsDeviceName("\\\\.\\pipe\\x"));
    EXPECT_FALSE(isWindowsDeviceName("C:/site/console.htm"));
    EXPECT_FALSE(isWindowsDeviceName("com10"));
}

}  // namespace
}  // namespace brindlecor
