/*
 * Tests readSourceFile and folderHoldsFile against what a path can reach on a POSIX system:
 * regular files, links to them, FIFOs, folders, a device, a socket, missing paths and names
 * holding a NUL byte. Each table row names an entry in a scratch folder together with the content
 * or refusal, the missing flag and the exact reason text the call must give.
 */
#include "builder/files/source_paths.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "builder/log/testing_view.h"

namespace brindlecor::builder {
namespace {

namespace fs = std::filesystem;
using testing::HangGuard;
using testing::ScratchDir;

// A socket file at path, left bound for as long as the returned descriptor is open.
int boundSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is value-initialised and at most size - 1 bytes are copied, so sun_path always
    // ends in a zero byte; a longer path is cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

// Whatever stands at a path, only a regular file is read; the rest is refused at once, saying what it is.
TEST(SourceFile, OnlyRegularFilesAreReadAndTheRestIsRefusedAtOnce) {
    const HangGuard guard;
    ScratchDir dir;
    dir.write("page.htm", "abc");
    dir.fifo("fifo");
    fs::create_directory(dir.file("folder"));
    fs::create_symlink(dir.file("page.htm"), dir.file("to-page"));
    fs::create_symlink(dir.file("fifo"), dir.file("to-fifo"));
    fs::create_symlink("/dev/null", dir.file("to-device"));
    fs::create_symlink(dir.file("gone"), dir.file("to-nothing"));
    // The socket file exists only while it is bound, so the descriptor stays open until every case
    // has been read and is closed at the end.
    const int socket = boundSocket(dir.file("socket"));
    // The NUL row is built with an explicit length of 13, so the string keeps "page.htm", the NUL
    // and ".kvd"; a plain literal would stop at the NUL.
    const struct {
        std::string name;
        const char* content;  // nullptr: refused
        bool missing;
        std::string reason;
    } cases[] = {
        {"page.htm", "abc", false, ""},
        {"to-page", "abc", false, ""},
        {"none", nullptr, true, "No such file or directory"},
        {"page.htm/x", nullptr, true, "Not a directory"},
        {"to-nothing", nullptr, true, "a link to a missing file (" + dir.file("gone") + ")"},
        {"fifo", nullptr, false, "a FIFO, not a regular file"},
        {"to-fifo", nullptr, false, "a FIFO, not a regular file"},
        {"folder", nullptr, false, "a folder, not a regular file"},
        {"to-device", nullptr, false, "a character device, not a regular file"},
        {"socket", nullptr, false, "a socket, not a regular file"},
        {std::string("page.htm\0.kvd", 13), nullptr, false, "its name holds a NUL character"},
    };
    for (const auto& c : cases) {
        const FileRead read = readSourceFile(dir.file(c.name));
        if (c.content) {
            ASSERT_TRUE(read.content) << c.name << ": " << read.reason;
            EXPECT_EQ(*read.content, c.content) << c.name;
        } else {
            EXPECT_FALSE(read.content) << c.name;
        }
        EXPECT_EQ(read.missing, c.missing) << c.name;
        EXPECT_EQ(read.reason, c.reason) << c.name;
        // Every file here is far below kMaxSourceFileBytes, so no case may report tooBig.
        EXPECT_FALSE(read.tooBig) << c.name;
    }
    // The message takes the path it is given, not the one that was read: "x/fifo" is shown even
    // though the read went to the scratch folder.
    EXPECT_EQ(cannotReadText("x/fifo", readSourceFile(dir.file("fifo"))),
              "Cannot read x/fifo: a FIFO, not a regular file");
    ::close(socket);
}

TEST(SourceFile, AFolderHoldsAFileOrSaysWhyNot) {
    const HangGuard guard;
    ScratchDir dir;
    dir.write("site/index.htm", "x");
    fs::create_directory(dir.file("empty"));
    // "empty" now holds only the folder "sub"; since only its direct entries count, it still holds
    // no regular file.
    dir.write("empty/sub/deeper.htm", "x");
    dir.fifo("fifo");
    const struct {
        std::string name;
        bool holds;
        const char* why;
    } cases[] = {
        {"site", true, ""},
        {"empty", false, "it holds no regular file"},
        {"fifo", false, "a FIFO, not a folder"},
        {"site/index.htm", false, "a regular file, not a folder"},
        {"none", false, ""},
        {std::string("site\0x", 6), false, "its name holds a NUL character"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(folderHoldsFile(dir.file(c.name), &why), c.holds) << c.name;
        // For "none" the reason stays "", which is how a missing folder differs from one that
        // holds nothing.
        EXPECT_EQ(why, c.why) << c.name;
    }
}

}  // namespace
}  // namespace brindlecor::builder
