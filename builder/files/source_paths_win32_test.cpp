// The Windows side of the paths a make reads: drive letters, "\", device names, case-blind spellings and
// names beyond one code page.
#include <gtest/gtest.h>
#include <windows.h>

#include "builder/files/make_files.h"
#include "builder/files/source_paths.h"
#include "builder/log/testing_view.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor::builder {
namespace {

using testing::ScratchDir;

// A "\" in the named path becomes "/", while the naming file's folder is kept as spelt, so
// "C:\proj\" plus "site" gives "C:\proj\site". A drive letter of either case or a UNC path counts
// as absolute and stays whole, a naming file with no folder leaves the path relative, and an empty
// path stays empty.
TEST(WindowsPaths, NamedPathsKeepTheirDriveAndTakeTheNamingFilesFolder) {
    const struct {
        const char* namingFile;
        const char* path;
        const char* resolved;
    } cases[] = {
        {"C:\\proj\\defs.kvd", "site", "C:\\proj\\site"},
        {"C:/proj/defs.kvd", "site\\pages", "C:/proj/site/pages"},
        {"C:\\proj\\defs.kvd", "D:\\out\\site.kvb", "D:/out/site.kvb"},
        {"C:\\proj\\defs.kvd", "d:/out", "d:/out"},
        {"C:\\proj\\defs.kvd", "\\\\host\\share\\site", "//host/share/site"},
        {"defs.kvd", "site", "site"},
        {"C:\\proj\\defs.kvd", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveNamedPath(c.namingFile, c.path), c.resolved) << c.path;
}

TEST(WindowsPaths, AbsolutePathsHaveTheirDriveAndForwardSlashes) {
    // ".." is resolved against "site" and every "\" turns into "/".
    EXPECT_EQ(absolutePath("C:\\proj\\site\\..\\defs.kvd"), "C:/proj/defs.kvd");
    EXPECT_EQ(absolutePath("C:/proj/site/"), "C:/proj/site");
    // A drive root keeps its slash, since "C:" alone would mean the drive's current folder.
    EXPECT_EQ(absolutePath("C:\\"), "C:/");
}

TEST(WindowsPaths, OnlyDiskFilesAreReadAndDevicesAreNeverOpened) {
    ScratchDir dir;
    // The name is held as UTF-8 and goes through wideText, so it reaches the system as UTF-16 and
    // not through a code page.
    const std::string page = "p\xC3\xA4ge-\xE6\x97\xA5.htm";  // "päge-日.htm"
    std::ofstream(wideText(dir.file(page)).c_str(), std::ios::binary) << "abc";
    CreateDirectoryW(wideText(dir.file("folder")).c_str(), nullptr);
    // "NUL" and "com3.htm" are refused by name as character devices without being opened, even
    // with an extension and inside a folder.
    const struct {
        std::string path;
        const char* reason;  // "" when read
        bool missing;
    } cases[] = {
        {dir.file(page), "", false},
        {dir.file("folder"), "a folder, not a regular file", false},
        {"NUL", "a character device, not a regular file", false},
        {dir.file("com3.htm"), "a character device, not a regular file", false},
        {dir.file("none.htm"), "No such file or directory", true},
        {dir.file("none/x.htm"), "No such file or directory", true},
    };
    for (const auto& c : cases) {
        const FileRead read = readSourceFile(c.path);
        EXPECT_EQ(read.reason, c.reason) << c.path;
        EXPECT_EQ(read.missing, c.missing) << c.path;
        // Content is present exactly when the reason is empty.
        EXPECT_EQ(read.content.has_value(), std::string(c.reason).empty()) << c.path;
    }
    EXPECT_EQ(readSourceFile(dir.file(page)).content, "abc");
    // A limit of 2 is below the three bytes measured, so the file is refused before it is read.
    EXPECT_TRUE(readSourceFile(dir.file(page), 2).tooBig);
    std::string why;
    EXPECT_TRUE(folderHoldsFile(dir.path(), &why)) << why;
    // The new "folder" is empty, so it holds no regular file.
    EXPECT_FALSE(folderHoldsFile(dir.file("folder"), &why));
    EXPECT_EQ(why, "it holds no regular file");
    EXPECT_FALSE(folderHoldsFile(dir.file(page), &why));
    EXPECT_EQ(why, "a regular file, not a folder");
    RemoveDirectoryW(wideText(dir.file("folder")).c_str());
}

// The image is never written over a source, however the path to it is spelt: Windows names ignore case.
TEST(WindowsPaths, AMakeKnowsItsSourcesByAnySpelling) {
    ScratchDir dir;
    dir.write("defs.kvd", "x");
    MakeFiles files;
    files.readFile(dir.file("defs.kvd"), true);
    // The recorded path differs only in case; the file's volume and index still match.
    EXPECT_TRUE(files.hasRead(dir.file("DEFS.KVD")));
    std::string backslashed = dir.file("site\\..\\defs.kvd");
    // The path is spelt first, and "site" is created before the question so that every folder the
    // spelling passes through exists.
    CreateDirectoryW(wideText(dir.file("site")).c_str(), nullptr);
    EXPECT_TRUE(files.hasRead(backslashed));
    dir.write("out.kvb", "y");
    // out.kvb exists but was never recorded as read, so writing it is allowed.
    EXPECT_FALSE(files.hasRead(dir.file("out.kvb")));
    RemoveDirectoryW(wideText(dir.file("site")).c_str());
}

}  // namespace
}  // namespace brindlecor::builder
