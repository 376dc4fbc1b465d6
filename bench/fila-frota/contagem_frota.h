#pragma once
// Events counted in 10 ms slots from the counter's start, by kind, so that the busiest second
// between two times (any one second, not only whole ones) can be told: what the fleet tried
// (frota.cpp) and what reached the stand-in site (site_frota.cpp). Times are the monotonic
// clock's nanoseconds, the same clock in both processes. `add` may be called from any thread.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace morvala::bench {

inline std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// `Kinds` counts, each for `Slots` slots of 10 ms.
template <std::size_t Kinds, std::size_t Slots>
class SlotCounts {
 public:
  static constexpr std::int64_t kSlotNs = 10'000'000;

  SlotCounts() : start_(now_ns()) {
    for (auto& kind : slots_) kind = std::make_unique<std::atomic<std::uint32_t>[]>(Slots);
  }
  void add(std::size_t kind) {
    const auto slot = static_cast<std::size_t>((now_ns() - start_) / kSlotNs);
    if (slot < Slots) slots_[kind][slot].fetch_add(1, std::memory_order_relaxed);
  }
  // The most in any one second (100 consecutive slots) between two times, and the total.
  std::pair<std::uint32_t, std::uint32_t> peak(std::size_t kind, std::int64_t from,
                                               std::int64_t to) const {
    const auto first = static_cast<std::size_t>(std::max<std::int64_t>(0, from - start_) / kSlotNs);
    const auto last = std::min(Slots, static_cast<std::size_t>((to - start_) / kSlotNs) + 1);
    std::uint32_t window = 0, most = 0, total = 0;
    for (std::size_t i = first; i < last; ++i) {
      const std::uint32_t here = slots_[kind][i].load();
      window += here;
      total += here;
      if (i >= first + 100) window -= slots_[kind][i - 100].load();
      most = std::max(most, window);
    }
    return {most, total};
  }

 private:
  std::int64_t start_;
  std::array<std::unique_ptr<std::atomic<std::uint32_t>[]>, Kinds> slots_;
};

}  // namespace morvala::bench
