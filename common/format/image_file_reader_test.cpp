#include "common/format/image_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace brindlecor::image {
namespace {

TEST(ImageFileReader, ReadsUpToTheLimitAndRefusesWithTheFileNamed) {
    const auto dir = std::filesystem::temp_directory_path() / ("image-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = [&](const std::string& name, size_t size) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    };
    const std::string exact = file("exact.kvb", kMaxImageLength);
    const std::string over = file("over.kvb", kMaxImageLength + 1);
    const std::string empty = file("empty.kvb", 0);
    const std::string missing = (dir / "none.kvb").string();
    // Neither has an end to wait for: without a writer the pipe would hold a blocking open for good.
    const std::string pipe = (dir / "pipe.kvb").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string pipeLink = (dir / "link.kvb").string();
    std::filesystem::create_symlink(pipe, pipeLink);
    struct Case {
        std::string path;
        size_t limit;
        size_t size;  // bytes read when there is no error
        std::string error;
    } cases[] = {
        {exact, kMaxImageLength, kMaxImageLength, ""},
        {over, kMaxImageLength, 0, "Image file " + over + " is larger than 49152 bytes"},
        {over, 1 << 20, kMaxImageLength + 1, ""},
        {exact, 100, 0, "Image file " + exact + " is larger than 100 bytes"},
        {empty, kMaxImageLength, 0, ""},
        {missing, kMaxImageLength, 0, "Cannot open image file " + missing + ": No such file or directory"},
        {dir.string(), kMaxImageLength, 0, "Image file " + dir.string() + " is a folder"},
        {pipe, kMaxImageLength, 0, "Image file " + pipe + " is a named pipe (FIFO), not a regular file"},
        {pipeLink, kMaxImageLength, 0,
         "Image file " + pipeLink + " is a named pipe (FIFO), not a regular file"},
        {"/dev/zero", kMaxImageLength, 0, "Image file /dev/zero is a character device, not a regular file"},
        // Opens, then fails at the first read.
        {"/proc/self/mem", kMaxImageLength, 0, "Cannot read image file /proc/self/mem: Input/output error"},
    };
    // A reader that waits on the pipe ends the test by the alarm instead of hanging it.
    alarm(30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        const ImageFileRead read = readImageFile(c.path, c.limit);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.ok(), c.error.empty());
        EXPECT_EQ(read.bytes.size(), c.size);
    }
    alarm(0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brindlecor::image
