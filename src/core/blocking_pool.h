#pragma once
// BlockingPool: runs blocking jobs (HTTP, files, processes) off the main thread.
//
// A job never waits for a thread: when no worker is idle a new one starts, so a long job (a
// browser sign-in, a download) cannot hold up a short one. Idle workers retire after a while.
// The destructor lets running jobs finish and joins every worker; jobs not started yet are
// dropped. When the system cannot start a thread and no worker is idle, the job is not taken
// and the caller hears why. Thread-safe; jobs must not throw (callers wrap them).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace morvala {

class BlockingPool {
 public:
  // Starts a worker thread running its argument; throws std::system_error when it cannot, as
  // std::thread does (tests hand in one that fails).
  using Starter = std::function<std::thread(std::function<void()>)>;

  // Empty: std::thread.
  explicit BlockingPool(Starter starter = {});
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool();

  // The job will run; or the system's text when no worker could take it (the job is dropped).
  std::expected<void, std::string> submit(std::function<void()> job);

 private:
  struct Worker {
    std::thread thread;
    bool ended = false;  // guarded by mutex_
  };
  void work(Worker& self);
  void reap();  // mutex_ held

  Starter starter_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  std::list<Worker> workers_;               // guarded by mutex_
  std::size_t idle_ = 0;                    // guarded by mutex_
  bool closing_ = false;                    // guarded by mutex_
};

}  // namespace morvala
