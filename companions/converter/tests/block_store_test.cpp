// The store the checks keep a layer's flashes in: values come back as they were put, across
// the ends of its blocks, after a shrink, and where room side by side was asked for.
#include "companions/converter/block_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace kavrinth {
namespace {

TEST(BlockStore, ValuesComeBackAcrossBlocksAfterAppendShrinkAndExtend) {
  BlockStore<uint32_t> store;
  // Several blocks' worth (a block holds 65536 of them), in spans that straddle their ends.
  std::vector<uint32_t> values(200'003);
  std::iota(values.begin(), values.end(), 7u);
  for (size_t at = 0; at < values.size(); at += 30'001) {
    store.append(std::span<const uint32_t>(values).subspan(
        at, std::min<size_t>(30'001, values.size() - at)));
  }
  store.push_back(1);
  ASSERT_EQ(store.size(), values.size() + 1);
  for (size_t i = 0; i < values.size(); i += 997) ASSERT_EQ(store[i], values[i]) << i;
  EXPECT_EQ(store[values.size() - 1], values.back());
  EXPECT_EQ(store.back(), 1u);

  // A shrink drops the end only; what comes next takes its place.
  store.shrink(65'530);
  store.push_back(99);
  EXPECT_EQ(store.size(), 65'531u);
  EXPECT_EQ(store[65'529], values[65'529]);
  EXPECT_EQ(store[65'530], 99u);

  // Room for 10 side by side does not fit before the block's end (65536): it begins at
  // the next block, and what is written there stays apart from the values before.
  const size_t at = store.Extend(10);
  EXPECT_EQ(at, 65'536u);
  for (size_t k = 0; k < 10; ++k) (&store[at])[k] = static_cast<uint32_t>(1000 + k);
  EXPECT_EQ(store.size(), at + 10);
  for (size_t k = 0; k < 10; ++k) EXPECT_EQ(store[at + k], 1000 + k);
  EXPECT_EQ(store[65'530], 99u);
  // Room that fits stays in the block.
  EXPECT_EQ(store.Extend(6), at + 10);
}

}  // namespace
}  // namespace kavrinth
