#include "core/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_clock.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;

TEST(SystemClock, SleepEndsAtOnceOnAStopRequest) {
  std::stop_source stop;
  bool completed = true;
  std::thread sleeper([&] { completed = system_clock().sleep_for(60s, stop.get_token()); });
  std::this_thread::sleep_for(20ms);
  const auto asked = std::chrono::steady_clock::now();
  stop.request_stop();
  sleeper.join();
  EXPECT_FALSE(completed);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_TRUE(system_clock().sleep_for(1ms));
}

TEST(TestClock, SleepersWakeWhenTimeIsAdvancedPastTheirDeadline) {
  test::TestClock clock;
  const auto start = clock.now();
  bool completed = false;
  std::thread sleeper([&] { completed = clock.sleep_for(5s); });
  // Waits until the sleeper is registered. Were time advanced first, its deadline would be counted
  // from the later time and 5000 ms in all would not wake it.
  ASSERT_EQ(clock.wait_for_sleep(1), 5s);
  clock.advance(4999ms);
  EXPECT_FALSE(clock.wait_until_idle(50ms));  // still asleep
  clock.advance(1ms);
  sleeper.join();
  EXPECT_TRUE(completed);
  EXPECT_EQ(clock.now() - start, 5s);
}

TEST(TestClock, AStopRequestEndsTheSleepWithoutTimeMoving) {
  test::TestClock clock;
  std::stop_source stop;
  // Starts true, so the false expected below can only come from sleep_for.
  bool completed = true;
  std::thread sleeper([&] { completed = clock.sleep_for(1h, stop.get_token()); });
  ASSERT_TRUE(clock.wait_for_sleep(1));
  stop.request_stop();
  sleeper.join();
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace morvala
