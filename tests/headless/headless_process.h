#pragma once
// HeadlessProcess: runs `morvala-headless` as a child process and talks to it as the page would,
// one JSON line at a time, so integration tests drive the real launcher end to end.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

namespace morvala::test {

using namespace std::chrono_literals;

class HeadlessProcess {
 public:
  // Starts `executable` with the current environment plus `env` ("NAME=value" entries).
  explicit HeadlessProcess(const std::string& executable, std::vector<std::string> env = {});
  ~HeadlessProcess();
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;

  // Sends a command; returns its id.
  int send(const std::string& cmd, const json& args = json::object());
  // Writes a raw line (for malformed input).
  void send_raw(const std::string& line);
  // The answer line of command `id` (null after the time-out); events seen meanwhile are kept.
  json answer(int id, std::chrono::milliseconds timeout = 20s);
  // send + answer.
  json call(const std::string& cmd, const json& args = json::object(),
            std::chrono::milliseconds timeout = 20s);
  // The next event line named `name` not taken yet (null after the time-out).
  json event(const std::string& name, std::chrono::milliseconds timeout = 20s);
  // Closes the launcher's standard input (its end-of-input).
  void close_input();
  // The exit code once the process has ended, nullopt if it is still running at the time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s);
  // The launcher's process id (for benchmarks that read its CPU time).
  int pid() const;

 private:
  void read_lines();
  // Reads the launcher's stdout: bytes read, 0 at its end.
  std::size_t read_output(char* buffer, std::size_t size);

  // The child and the two pipe ends, as the system has them (headless_process_<system>.cpp).
  struct Child;
  std::unique_ptr<Child> child_;
  int next_id_ = 1;
  std::optional<int> exit_code_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, json> answers_;  // guarded by mutex_
  std::deque<json> events_;      // guarded by mutex_
  bool closed_ = false;          // guarded by mutex_: stdout reached its end
};

}  // namespace morvala::test
