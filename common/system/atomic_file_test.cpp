#include "common/system/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace brindlecor {
namespace {

namespace fs = std::filesystem;

// Every test runs once for each way of making the temporary file.
class AtomicFile : public ::testing::TestWithParam<TemporaryFile> {
  protected:
    fs::path dir = fs::temp_directory_path() / ("atomic-file-" + std::to_string(std::random_device()()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    bool write(const fs::path& path, std::string_view bytes, std::error_code& error) {
        return writeFileAtomically(path.string(), byteSpan(bytes), error, GetParam());
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(AtomicFile, ReplacesTheWholeFileAndLeavesNothingBeside) {
    const fs::path file = dir / "out.kvb";
    std::ofstream(file) << "an older and much longer content";
    std::error_code error;
    ASSERT_TRUE(write(file, std::string_view("new\0bytes", 9), error)) << error.message();
    EXPECT_EQ(read(file), std::string("new\0bytes", 9));
    EXPECT_EQ(entries(), std::vector<std::string>{"out.kvb"});
}

// A file made private (the settings hold the download password) stays private when it is replaced; a new
// file gets the usual permissions.
TEST_P(AtomicFile, TheReplacementKeepsThePermissionsOfTheFileItReplaces) {
    const fs::path kept = dir / "Tamarquill.conf", fresh = dir / "new.conf";
    std::ofstream(kept) << "[Config]\r\n";
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    std::error_code error;
    ASSERT_TRUE(write(kept, "[Config]\r\nPassword=x\r\n", error)) << error.message();
    ASSERT_TRUE(write(fresh, "x", error)) << error.message();
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(fresh).permissions() & fs::perms::all), 0666 & ~mask);
}

// A write that cannot take the place of its target leaves the target and the folder as they were, and says
// why.
TEST_P(AtomicFile, AFailedWriteChangesNothingAndGivesTheReason) {
    fs::create_directories(dir / "taken" / "inside");
    const struct {
        fs::path path;
        std::errc reason;
    } cases[] = {
        {dir / "taken", std::errc::is_a_directory},
        {dir / "missing" / "out.kvb", std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        std::error_code error;
        EXPECT_FALSE(write(c.path, "x", error)) << c.path;
        EXPECT_EQ(error, std::make_error_code(c.reason)) << c.path << ": " << error.message();
    }
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

// A full disk, as a file size limit: the old file keeps all its bytes and no temporary file stays.
TEST_P(AtomicFile, AWriteCutShortKeepsTheOldFile) {
    const fs::path file = dir / "objects.h";
    std::ofstream(file) << "old";
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::error_code error;
    const bool written = write(file, std::string(10000, 'x'), error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, std::make_error_code(std::errc::file_too_large)) << error.message();
    EXPECT_EQ(read(file), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"objects.h"});
}

// What a killed writer left is removed by the next write of the same file; a temporary file that its
// writer still holds, and files that only look alike, are not.
TEST_P(AtomicFile, TheNextWriteRemovesWhatAKilledWriterLeft) {
    for (const char* name : {"out.kvb.0badf00d.part", "out.kvb.1234abcd.part", "out.kvb.0badf00d.part.bak",
                             "out.kvb.notours!.part", "other.kvb.0badf00d.part", "out.kvb.ABCDEF12.part"})
        std::ofstream(dir / name) << "debris";
    const int held = open((dir / "out.kvb.1234abcd.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::error_code error;
    ASSERT_TRUE(write(dir / "out.kvb", "image", error)) << error.message();
    close(held);
    EXPECT_EQ(entries(), (std::vector<std::string>{"other.kvb.0badf00d.part", "out.kvb",
                                                   "out.kvb.0badf00d.part.bak", "out.kvb.1234abcd.part",
                                                   "out.kvb.ABCDEF12.part", "out.kvb.notours!.part"}));
}

INSTANTIATE_TEST_SUITE_P(BothWays, AtomicFile,
                         ::testing::Values(TemporaryFile::Unnamed, TemporaryFile::Named),
                         [](const auto& info) {
                             return info.param == TemporaryFile::Unnamed ? "Unnamed" : "Named";
                         });

TEST(AtomicFileApi, TheShortFormsWriteAsTheFullOne) {
    const fs::path file =
        fs::temp_directory_path() / ("atomic-api-" + std::to_string(std::random_device()()));
    std::error_code error;
    EXPECT_TRUE(writeFileAtomically(file.string(), std::string_view("a")));
    EXPECT_TRUE(writeFileAtomically(file.string(), std::string_view("bc"), error));
    EXPECT_EQ(fs::file_size(file), 2u);
    fs::remove(file);
}

}  // namespace
}  // namespace brindlecor
