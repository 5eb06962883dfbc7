/*
 * Tests writeFileAtomically in a fresh folder for each test. The file must be replaced whole, with
 * no temporary left beside it, and a failed write must change neither the target nor the folder.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace brindlecor {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
  protected:
    // A random number names the folder, so runs at the same time do not share one.
    fs::path dir = fs::temp_directory_path() / ("atomic-file-" + std::to_string(std::random_device()()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Counts the folder's entries; a leftover .part file would raise the count above the one
    // expected.
    size_t entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
};

TEST_F(AtomicFile, ReplacesTheWholeFileAndLeavesNothingBeside) {
    const fs::path file = dir / "out.kvb";
    std::ofstream(file) << "an older and much longer content";
    // The embedded zero byte checks that the view's length, not a C string end, decides what is
    // written.
    ASSERT_TRUE(writeFileAtomically(file.string(), std::string_view("new\0bytes", 9)));
    EXPECT_EQ(read(file), std::string("new\0bytes", 9));
    EXPECT_EQ(entries(), 1u);
}

// A write that cannot take the place of its target leaves the target and the folder as they were.
TEST_F(AtomicFile, AFailedWriteChangesNothing) {
    const fs::path folder = dir / "taken";
    fs::create_directories(folder / "inside");
    // A folder at the target makes the rename fail after the temporary was written, so the
    // temporary must be removed again.
    EXPECT_FALSE(writeFileAtomically(folder.string(), std::string_view("x")));
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    // A missing folder makes the temporary's open fail before anything is written.
    EXPECT_FALSE(writeFileAtomically((dir / "missing" / "out.kvb").string(), std::string_view("x")));
    // Only the taken folder remains, so neither failure left a temporary behind.
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace brindlecor
