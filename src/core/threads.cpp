/*
 * Keeps a list of jthreads, each paired with a shared flag its thread sets as its last step.
 * Starting or counting first removes the flagged entries, which joins them.
 */
#include "core/threads.h"

namespace morvala {

ThreadSet::~ThreadSet() {
  std::list<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    entries.swap(entries_);
  }
  // All are asked before the first join, so they wind down together; mutex_ is no longer held
  // while joining.
  for (auto& entry : entries) entry.thread.request_stop();
  entries.clear();  // joins
}

void ThreadSet::start(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mutex_);
  reap();
  Entry entry;
  // The thread holds its own reference to the flag, since the entry itself is moved into the list.
  entry.thread = std::jthread([work = std::move(work), ended = entry.ended](std::stop_token stop) {
    work(stop);
    ended->store(true);
  });
  entries_.push_back(std::move(entry));
}

void ThreadSet::request_stop() {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) entry.thread.request_stop();
}

std::size_t ThreadSet::running() {
  std::lock_guard lock(mutex_);
  reap();
  return entries_.size();
}

void ThreadSet::reap() {
  entries_.remove_if([](const Entry& entry) { return entry.ended->load(); });
}

}  // namespace morvala
