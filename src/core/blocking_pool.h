#pragma once
// BlockingPool: runs blocking jobs (HTTP, files, processes) off the main thread.
//
// A job never waits for a thread: when no worker is idle a new one starts, so a long job (a
// browser sign-in, a download) cannot hold up a short one. Idle workers retire after a while.
// Thread-safe; jobs must not throw (callers wrap them).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace morvala {

class BlockingPool {
 public:
  void submit(std::function<void()> job);

  // The process-wide pool behind the blocking commands.
  static BlockingPool& shared();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  std::size_t idle_ = 0;                    // guarded by mutex_
};

}  // namespace morvala
