#pragma once
// ThreadSet: owns the dedicated threads a group of work starts (queue followers, game watchers,
// status probes, the exit-time queue leave).
//
// Each thread gets a stop token; `request_stop` asks every thread of the set to stop, and the
// destructor asks and then joins them all, so nothing a thread uses can go away under it.
// Threads that have ended are joined and dropped whenever a new one starts. Thread-safe.
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace morvala {

class ThreadSet {
 public:
  ThreadSet() = default;
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;
  ~ThreadSet();

  // Runs `work` on a new thread of this set.
  void start(std::function<void(std::stop_token)> work);
  // Asks every running thread of the set to stop; does not wait.
  void request_stop();
  // Threads of the set that have not ended yet.
  std::size_t running();

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  };
  void reap();  // mutex_ held

  std::mutex mutex_;
  std::list<Entry> entries_;  // guarded by mutex_
};

}  // namespace morvala
