#pragma once
// ChangeSignal: lets a test thread wait until a condition over a peer's records holds.
//
// The peer calls notify() after every change it records (with its own record lock released);
// wait_for() tests the condition, and again after each notification, until it holds or the
// time-out passes. The condition may read the peer's records through their usual accessors:
// no lock of the signal is held while it runs. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace morvala::test {

class ChangeSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      ++changes_;
    }
    changed_.notify_all();
  }

  // True as soon as `condition` holds; false when it still does not hold after `timeout`.
  bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(mutex_);
        seen = changes_;
      }
      if (condition()) return true;
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) {
        lock.unlock();
        return condition();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;  // guarded by mutex_
};

}  // namespace morvala::test
