// The part of HeadlessProcess that is the same on every system: lines in, answers and events out.
#include "headless_process.h"

namespace morvala::test {

// A reader thread cuts stdout into lines and sorts them: one with an integer id is kept as the
// answer to that command, the others queue as events in arrival order. Callers wait on changed_
// until their line is there, the time-out passes or stdout ends, then take the line out, so each
// is handed over once.
void HeadlessProcess::read_lines() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const std::size_t n = read_output(buffer, sizeof buffer);
    if (n == 0) break;
    pending.append(buffer, n);
    size_t end;
    // One read may hold several lines or part of one; text after the last newline stays in pending
    // for the next read.
    while ((end = pending.find('\n')) != std::string::npos) {
      json line = json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      std::lock_guard lock(mutex_);
      if (line.contains("id") && line["id"].is_number_integer()) {
        const int id = line["id"].get<int>();
        answers_[id] = std::move(line);
      } else {
        events_.push_back(std::move(line));
      }
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

int HeadlessProcess::send(const std::string& cmd, const json& args) {
  const int id = next_id_++;
  send_raw(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  return id;
}

json HeadlessProcess::answer(int id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // closed_ ends the wait early, yet an answer stored before the end is still found below.
  changed_.wait_for(lock, timeout, [&] { return answers_.contains(id) || closed_; });
  const auto it = answers_.find(id);
  if (it == answers_.end()) return nullptr;
  json line = std::move(it->second);
  answers_.erase(it);
  return line;
}

json HeadlessProcess::call(const std::string& cmd, const json& args,
                           std::chrono::milliseconds timeout) {
  return answer(send(cmd, args), timeout);
}

json HeadlessProcess::event(const std::string& name, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  json found;
  // The predicate itself takes the event out, under the lock. It runs even with a 0ms time-out,
  // and events with other names keep their place.
  changed_.wait_for(lock, timeout, [&] {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if ((*it).value("event", "") == name) {
        found = std::move(*it);
        events_.erase(it);
        return true;
      }
    }
    return closed_;
  });
  return found;
}

}  // namespace morvala::test
