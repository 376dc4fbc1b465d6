#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>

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

TEST(BlockingPool, AThreadTheSystemRefusesIsToldToTheCallerAndTheJobIsDropped) {
  bool refuse = true;
  BlockingPool pool([&](std::function<void()> body) {
    if (refuse) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  });
  bool ran = false;
  const auto refused = pool.submit([&] { ran = true; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      std::string(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))
                      .what()));

  // The pool is still usable once the system lets threads start again.
  refuse = false;
  std::promise<void> done;
  EXPECT_TRUE(pool.submit([&] { done.set_value(); }).has_value());
  done.get_future().wait();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace morvala
