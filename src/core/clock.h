#pragma once
// Clock: the time source of every wait and every deadline of the launcher.
//
// Commands and the threads they start read time and sleep only through a Clock, so tests can hand
// them a TestClock (tests/support/test_clock.h) and advance time instead of waiting. `sleep_for`
// ends early when its stop token is requested, which is how a retired thread leaves a long wait
// at once.
// Safe to use from any thread.
#include <chrono>
#include <stop_token>

namespace morvala {

class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  virtual ~Clock() = default;
  // Monotonic time, for intervals and deadlines.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Wall-clock time, for timestamps and for comparing with times from elsewhere.
  virtual std::chrono::system_clock::time_point wall() const = 0;
  // Waits `duration`; false when the wait ended early because `stop` was requested.
  virtual bool sleep_for(Duration duration, std::stop_token stop = {}) = 0;
};

// The real clocks of the system; one process-wide instance.
Clock& system_clock();

}  // namespace morvala
