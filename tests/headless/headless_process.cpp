#include "headless_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace morvala::test {

HeadlessProcess::HeadlessProcess(const std::string& executable, std::vector<std::string> env) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);

  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) variables.emplace_back(*e);
  for (auto& extra : env) variables.push_back(std::move(extra));
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = executable;
  char* argv[] = {program.data(), nullptr};

  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + executable);
  in_ = to_child[1];
  out_ = from_child[0];
  reader_ = std::thread([this] { read_lines(); });
}

HeadlessProcess::~HeadlessProcess() {
  close_input();
  if (!wait_exit(5s)) {
    kill(pid_, SIGKILL);
    wait_exit(5s);
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) close(out_);
}

void HeadlessProcess::read_lines() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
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

void HeadlessProcess::send_raw(const std::string& line) {
  const std::string text = line + "\n";
  if (in_ < 0 || write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("the launcher's input is closed");
  }
}

json HeadlessProcess::answer(int id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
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

void HeadlessProcess::close_input() {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
}

std::optional<int> HeadlessProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace morvala::test
