#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace morvala {
namespace {

TEST(BlockingPool, ShortJobRunsWhileLongJobsBlock) {
  BlockingPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  for (int i = 0; i < 4; ++i) {
    pool.submit([released] { released.wait(); });
  }
  std::promise<void> short_done;
  pool.submit([&] { short_done.set_value(); });
  EXPECT_EQ(short_done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
}

TEST(BlockingPool, DestructionWaitsForRunningJobs) {
  std::atomic<int> finished{0};
  {
    BlockingPool pool;
    for (int i = 0; i < 3; ++i) {
      pool.submit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++finished;
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // let them start
  }
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace morvala
