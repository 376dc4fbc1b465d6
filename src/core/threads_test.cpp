/*
 * Runs real threads through a ThreadSet and checks that stop requests arrive, ended threads are
 * dropped and destruction joins.
 */
#include "core/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

namespace morvala {
namespace {

using namespace std::chrono_literals;

TEST(ThreadSet, StopRequestReachesEveryThreadAndDestructionJoins) {
  std::atomic<int> ended{0};
  {
    ThreadSet set;
    for (int i = 0; i < 3; ++i) {
      set.start([&](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate stays false, so only the stop token can end this wait; that makes the
        // count of 3 below certain.
        never.wait(lock, stop, [] { return false; });
        ++ended;
      });
    }
    EXPECT_EQ(set.running(), 3u);
    set.request_stop();
  }
  // Exact without waiting, because leaving the scope joined all three threads.
  EXPECT_EQ(ended.load(), 3);
}

TEST(ThreadSet, EndedThreadsAreDroppedAndTheDestructorStopsTheRest) {
  std::atomic<bool> stopped{false};
  {
    ThreadSet set;
    std::atomic<bool> done{false};
    set.start([&](std::stop_token) { done = true; });
    while (!done) std::this_thread::sleep_for(1ms);
    // The set's ended flag is stored only after the work returns, so seeing done does not yet mean
    // running() is 0; hence the short polling.
    for (int i = 0; i < 100 && set.running() != 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(set.running(), 0u);
    set.start([&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      stopped = true;
    });
  }
  EXPECT_TRUE(stopped.load());
}

}  // namespace
}  // namespace morvala
