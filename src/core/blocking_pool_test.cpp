#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace morvala {
namespace {

TEST(BlockingPool, ShortJobRunsWhileLongJobsBlock) {
  BlockingPool& pool = BlockingPool::shared();
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> waiting{0};
  for (int i = 0; i < 4; ++i) {
    pool.submit([&, released] {
      ++waiting;
      released.wait();
    });
  }
  std::promise<void> short_done;
  pool.submit([&] { short_done.set_value(); });
  EXPECT_EQ(short_done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
}

}  // namespace
}  // namespace morvala
