#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace morvala {
namespace {

TEST(BlockingPool, ShortJobRunsWhileLongJobsBlock) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> short_done;
  // Declared after what its jobs touch, so it is gone (its workers joined) before they are.
  BlockingPool pool;
  for (int i = 0; i < 4; ++i) {
    pool.submit([released] { released.wait(); });
  }
  pool.submit([&] { short_done.set_value(); });
  EXPECT_EQ(short_done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
}

TEST(BlockingPool, DestructionWaitsForRunningJobs) {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  {
    BlockingPool pool;
    for (int i = 0; i < 3; ++i) {
      pool.submit([&] {
        ++started;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++finished;
      });
    }
    // Jobs not started yet are dropped by the destructor: wait until all three run.
    while (started.load() < 3) std::this_thread::yield();
  }
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace morvala
