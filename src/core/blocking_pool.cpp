#include "core/blocking_pool.h"

#include <chrono>
#include <thread>

namespace morvala {

namespace {
constexpr auto kIdleLife = std::chrono::seconds(30);
}

void BlockingPool::submit(std::function<void()> job) {
  bool start_worker = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    start_worker = idle_ < jobs_.size();
  }
  if (start_worker) {
    std::thread([this] { work(); }).detach();
  } else {
    ready_.notify_one();
  }
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool got = ready_.wait_for(lock, kIdleLife, [this] { return !jobs_.empty(); });
    --idle_;
    if (!got) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

BlockingPool& BlockingPool::shared() {
  // Never destroyed: detached workers may still hold it while the process exits.
  static auto* pool = new BlockingPool;
  return *pool;
}

}  // namespace morvala
