#include "builder/definitions/first_by_hash.h"

#include <gtest/gtest.h>

namespace brindlecor::builder {
namespace {

// Hashes that share their low or their high bits crowd the same slots; the table must keep every one and
// the first number of each, also across growing.
TEST(FirstByHash, KeepsTheFirstNumberOfEveryHash) {
    FirstByHash table;
    std::vector<int32_t> hashes;
    for (int32_t i = 0; i < 3000; ++i) {
        hashes.push_back(i << 16);         // the same low bits
        hashes.push_back(0x7FFF0000 | i);  // the same high bits
        hashes.push_back(-1 - i);          // negative
    }
    for (size_t i = 0; i < hashes.size(); ++i) table.insert(hashes[i], static_cast<uint32_t>(i));
    for (size_t i = 0; i < hashes.size(); ++i)
        table.insert(hashes[i], 999999);  // a second filing changes nothing
    EXPECT_EQ(table.size(), hashes.size());
    for (size_t i = 0; i < hashes.size(); ++i) ASSERT_EQ(table.find(hashes[i]), i) << hashes[i];
    EXPECT_EQ(table.find(12345), std::nullopt);

    table.clear();
    EXPECT_EQ(table.find(hashes[0]), std::nullopt);
    table.insert(hashes[0], 7);
    EXPECT_EQ(table.find(hashes[0]), 7u);
}

}  // namespace
}  // namespace brindlecor::builder
