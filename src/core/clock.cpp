#include "core/clock.h"

#include <condition_variable>
#include <mutex>

namespace morvala {

namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
  std::chrono::system_clock::time_point wall() const override {
    return std::chrono::system_clock::now();
  }
  bool sleep_for(Duration duration, std::stop_token stop = {}) override {
    // A condition variable that nothing notifies: it wakes only at the deadline or on a stop
    // request, which condition_variable_any wires to the token.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

Clock& system_clock() {
  static auto* clock = new SystemClock;  // used by threads that may outlive static destruction
  return *clock;
}

}  // namespace morvala
