#include "core/blocking_pool.h"

#include <chrono>
#include <system_error>

namespace morvala {

namespace {
constexpr auto kIdleLife = std::chrono::seconds(30);
}

BlockingPool::BlockingPool(Starter starter) : starter_(std::move(starter)) {
  if (!starter_) starter_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    jobs_.clear();
  }
  ready_.notify_all();
  // Workers never erase themselves, so the list is stable while they finish.
  for (Worker& worker : workers_) worker.thread.join();
}

std::expected<void, std::string> BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (closing_) return {};
  reap();
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size()) {
    ready_.notify_one();
    return {};
  }
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = starter_([this, &worker] { work(worker); });
  } catch (const std::system_error& e) {
    workers_.pop_back();
    jobs_.pop_back();
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

void BlockingPool::work(Worker& self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool got =
        ready_.wait_for(lock, kIdleLife, [this] { return closing_ || !jobs_.empty(); });
    --idle_;
    if (!got || closing_) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // the job's captures go before the lock is taken again
    lock.lock();
  }
  self.ended = true;
}

void BlockingPool::reap() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->ended) {
      it->thread.join();  // returns at once: the worker is past its last use of the lock
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace morvala
