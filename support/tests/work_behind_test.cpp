#include "support/work_behind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace kavrinth {
namespace {

// Every value handed over is worked on once, in the order handed, the last batch (handed
// just before Finish, or left to the destructor) too; on a thread of its own when one is
// started, else on the caller's.
TEST(WorkBehindTest, WorksOnEveryBatchInOrder) {
  for (const bool started : {true, false}) {
    for (const bool finish : {true, false}) {
      SCOPED_TRACE(started);
      SCOPED_TRACE(finish);
      std::vector<int> seen;
      std::vector<std::thread::id> threads;
      {
        WorkBehind<std::vector<int>, 3> behind([&](std::vector<int>& batch) {
          seen.insert(seen.end(), batch.begin(), batch.end());
          threads.push_back(std::this_thread::get_id());
          batch.clear();
        });
        if (started) {
          ASSERT_TRUE(behind.Start());
        }
        for (int value = 0; value < 1000; ++value) {
          ASSERT_TRUE(behind.current().empty());
          // Batches of two values, every seventh of one; a batch comes back to be filled
          // only once it has been worked on and emptied.
          behind.current().push_back(value);
          if (value % 7 != 6) behind.current().push_back(-value);
          behind.Hand();
        }
        if (finish) behind.Finish();
      }
      std::vector<int> expected;
      for (int value = 0; value < 1000; ++value) {
        expected.push_back(value);
        if (value % 7 != 6) expected.push_back(-value);
      }
      EXPECT_EQ(seen, expected);
      ASSERT_FALSE(threads.empty());
      for (const std::thread::id id : threads) {
        EXPECT_EQ(id == std::this_thread::get_id(), !started);
      }
    }
  }
}

// While the thread keeps up, the caller fills the slot worked on last: two slots hold
// memory, however many there are.
TEST(WorkBehindTest, ASlotWorkedOnIsFilledNextWhileTheThreadKeepsUp) {
  std::atomic<int> worked = 0;
  WorkBehind<std::vector<int>, 32> behind([&](std::vector<int>& batch) {
    batch.clear();
    ++worked;
  });
  ASSERT_TRUE(behind.Start());
  std::set<const std::vector<int>*> filled;
  for (int handed = 1; handed <= 100; ++handed) {
    filled.insert(&behind.current());
    behind.current().push_back(handed);
    behind.Hand();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (worked < handed) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit);
      std::this_thread::yield();
    }
    // The work is done; its slot comes back on top of the free ones a moment later.
    behind.Drain();
  }
  EXPECT_EQ(filled.size(), 2u);
}

}  // namespace
}  // namespace kavrinth
