#pragma once
// TestClock: a Clock whose time moves only when a test advances it.
//
// A thread that sleeps on it waits until the test has advanced past its deadline (or its stop
// token is requested). Every sleep is recorded, so a test can wait until the code under test
// sleeps, check how long it asked to sleep, and then advance exactly that much. Thread-safe.
// Header-only: used by tests of every module.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "core/clock.h"

namespace morvala::test {

class TestClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  std::chrono::system_clock::time_point wall() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }

  bool sleep_for(Duration duration, std::stop_token stop = {}) override {
    std::unique_lock lock(mutex_);
    const auto deadline = steady_ + duration;
    sleeps_.push_back(duration);
    ++sleeping_;
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return steady_ >= deadline; });
    --sleeping_;
    changed_.notify_all();
    return !stop.stop_requested() || steady_ >= deadline;
  }

  void advance(Duration duration) {
    std::lock_guard lock(mutex_);
    steady_ += duration;
    wall_ += duration;
    changed_.notify_all();
  }

  void set_wall(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
  }

  // Every sleep asked for so far, in order.
  std::vector<Duration> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

  // Waits (in real time, at most `limit`) until `count` sleeps have been asked for in all and one
  // is in progress; returns the duration of sleep number `count` (1-based), nothing on time-out.
  std::optional<Duration> wait_for_sleep(
      std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return sleeps_.size() >= count && sleeping_ > 0; })) {
      return std::nullopt;
    }
    return sleeps_[count - 1];
  }

  // Waits (in real time) until no thread sleeps on this clock.
  bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return sleeping_ == 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1000)};
  std::chrono::system_clock::time_point wall_{
      std::chrono::sys_days{std::chrono::year{2026} / 12 / 14}};
  std::vector<Duration> sleeps_;
  std::size_t sleeping_ = 0;
};

// Waits for `result`, work on another thread that sleeps on `clock`, and lets each sleep it asks
// for meanwhile pass at once (the clock advances by what the sleep asked). Answers the result.
template <class T>
T passing_sleeps(TestClock& clock, std::future<T> result) {
  std::size_t sleeps = clock.sleeps().size();
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (const auto asked = clock.wait_for_sleep(sleeps + 1, std::chrono::milliseconds(20))) {
      ++sleeps;
      clock.advance(*asked);
    }
  }
  return result.get();
}

}  // namespace morvala::test
