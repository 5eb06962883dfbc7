#include "builder/http_files/gzip_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "builder/log/testing_view.h"

namespace brindlecor::builder {
namespace {

// Answers "gz:" and the body, and none for a body that starts with "raw"; counts what it is asked.
struct CountingCompressor : BodyCompressor {
    std::string name = "counting 1";
    mutable int asked = 0;
    std::optional<std::string> gzip(std::string_view body) const override {
        ++asked;
        if (body.starts_with("raw")) return std::nullopt;
        return "gz:" + std::string(body);
    }
    std::string identity() const override { return name; }
};

std::vector<std::filesystem::path> entries(const std::string& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

TEST(GzipCache, EachBodyIsCompressedOnceWhileAWatchUsesIt) {
    CountingCompressor inner;
    GzipCache cache(inner);
    EXPECT_EQ(cache.gzip("a{}"), "gz:a{}");
    EXPECT_EQ(cache.gzip("a{}"), "gz:a{}");
    EXPECT_EQ(cache.gzip("raw bytes"), std::nullopt);
    EXPECT_EQ(cache.gzip("raw bytes"), std::nullopt);
    EXPECT_EQ(inner.asked, 2);
    cache.endMake();
    // The next make asks for one of them only; the one it left is forgotten after it.
    EXPECT_EQ(cache.gzip("a{}"), "gz:a{}");
    cache.endMake();
    EXPECT_EQ(cache.gzip("raw bytes"), std::nullopt);
    EXPECT_EQ(inner.asked, 3);
    EXPECT_EQ(cache.counts().fromMemory, 3u);

    CountingCompressor anonymous;
    anonymous.name.clear();
    GzipCache passThrough(anonymous);
    passThrough.gzip("a{}");
    passThrough.gzip("a{}");
    EXPECT_EQ(anonymous.asked, 2) << "a compressor without an identity is never cached";
}

// Separate makes share the folder: what one compressed, the next takes, byte for byte; an entry is taken
// only for exactly its body and its compressor's identity.
TEST(GzipCache, SeparateMakesShareTheFolder) {
    testing::ScratchDir dir;
    const std::string folder = dir.file("cache/gzip");
    CountingCompressor inner;
    {
        GzipCache first(inner, folder);
        EXPECT_EQ(first.gzip("body one"), "gz:body one");
        EXPECT_EQ(first.gzip("raw two"), std::nullopt);
        first.endMake();
    }
    EXPECT_EQ(entries(folder).size(), 2u);
    GzipCache second(inner, folder);
    EXPECT_EQ(second.gzip("body one"), "gz:body one");
    EXPECT_EQ(second.gzip("raw two"), std::nullopt);
    EXPECT_EQ(second.counts().fromFolder, 2u);
    EXPECT_EQ(inner.asked, 2);

    CountingCompressor other;
    other.name = "counting 2";
    GzipCache third(other, folder);
    EXPECT_EQ(third.gzip("body one"), "gz:body one");
    EXPECT_EQ(other.asked, 1) << "another compressor's entries are not its own";
}

TEST(GzipCache, ADamagedEntryIsMadeAgain) {
    testing::ScratchDir dir;
    const std::string folder = dir.file("gzip");
    CountingCompressor inner;
    GzipCache(inner, folder).gzip("body one");
    const std::filesystem::path entry = entries(folder).at(0);
    std::string bytes;
    {
        std::ifstream in(entry, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const struct {
        const char* name;
        std::string bytes;
    } damages[] = {
        {"cut short", bytes.substr(0, bytes.size() - 5)},
        {"a flipped bit", bytes.substr(0, 40) + char(bytes[40] ^ 1) + bytes.substr(41)},
        {"empty", ""},
        {"a stranger", "not an entry at all\n"},
    };
    for (const auto& damage : damages) {
        {
            std::ofstream out(entry, std::ios::binary | std::ios::trunc);
            out << damage.bytes;
        }
        const int before = inner.asked;
        GzipCache cache(inner, folder);
        EXPECT_EQ(cache.gzip("body one"), "gz:body one") << damage.name;
        EXPECT_EQ(inner.asked, before + 1) << damage.name;
    }
    // The entry was written anew and serves again.
    GzipCache mended(inner, folder);
    mended.gzip("body one");
    EXPECT_EQ(mended.counts().fromFolder, 1u);
}

TEST(GzipCache, AFolderThatCannotBeHadCostsOnlyTime) {
    testing::ScratchDir dir;
    dir.write("taken", "a file where the folder would be");
    CountingCompressor inner;
    GzipCache cache(inner, dir.file("taken/gzip"));
    EXPECT_EQ(cache.gzip("body"), "gz:body");
    cache.endMake();
    EXPECT_EQ(dir.read("taken"), "a file where the folder would be");
}

TEST(GzipCache, TheFolderKeepsTheEntriesUsedLast) {
    testing::ScratchDir dir;
    const std::string folder = dir.file("gzip");
    CountingCompressor inner;
    const std::string big(1000, 'b');
    // Each entry takes 2067 bytes: room for four, and a trim down to three quarters keeps three.
    GzipCache cache(inner, folder, 8500);
    for (const char* name : {"1", "2", "3"}) cache.gzip(name + big);
    cache.endMake();
    EXPECT_EQ(entries(folder).size(), 3u);
    // Written long ago, then used now: "1" is the newest of the three.
    for (const auto& entry : entries(folder))
        std::filesystem::last_write_time(
            entry, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    GzipCache next(inner, folder, 8500);
    next.gzip("1" + big);
    next.gzip("4" + big);
    next.gzip("5" + big);
    next.endMake();
    GzipCache last(inner, folder, 8500);
    const int before = inner.asked;
    last.gzip("1" + big);
    last.gzip("5" + big);
    EXPECT_EQ(inner.asked, before) << "the entries used last are kept";
    EXPECT_LE(entries(folder).size(), 3u);
}

}  // namespace
}  // namespace brindlecor::builder
