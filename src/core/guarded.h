#pragma once
// Guarded<T>: a value with its own lock, for process-wide fields that threads share.
// The lock is held only to read, replace or take the value, never across other work.
#include <mutex>
#include <utility>

namespace morvala {

template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Replaces the value and returns the one it held.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }
  // Leaves the value empty (default-constructed) and returns the one it held.
  T take() { return exchange(T{}); }
  // Runs `f` on the value under the lock and returns what it returns, for a check and a change
  // that must happen together. `f` must be short: no request, no other lock.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace morvala
