// Starting and ending the launcher as a child process on Linux.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "headless_process.h"

// Spawns the launcher with its stdin and stdout on two pipes, keeps the other ends in Child and
// drains stdout on a reader thread. Ending goes in order: closing stdin asks the launcher to
// leave, SIGKILL follows after five seconds, and the reader is joined before its descriptor is
// closed.
extern char** environ;

namespace morvala::test {

struct HeadlessProcess::Child {
  pid_t pid = -1;
  int in = -1;   // launcher's stdin
  int out = -1;  // launcher's stdout
};

int HeadlessProcess::pid() const { return static_cast<int>(child_->pid); }

HeadlessProcess::HeadlessProcess(const std::string& executable, std::vector<std::string> env)
    : child_(std::make_unique<Child>()) {
  int to_child[2], from_child[2];
  // O_CLOEXEC keeps these descriptors out of children; only the dup2 copies on 0 and 1 survive. A
  // launcher that inherited the write end of its own stdin would never see end-of-input.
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
  // Pointers are taken only once variables is complete, since growing it could move the strings.
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = executable;
  char* argv[] = {program.data(), nullptr};

  const int spawned =
      posix_spawn(&child_->pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends: while it held from_child[1], the reader would never reach
  // the end of stdout.
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + executable);
  child_->in = to_child[1];
  child_->out = from_child[0];
  reader_ = std::thread([this] { read_lines(); });
}

HeadlessProcess::~HeadlessProcess() {
  close_input();
  if (!wait_exit(5s)) {
    kill(child_->pid, SIGKILL);
    wait_exit(5s);
  }
  if (reader_.joinable()) reader_.join();
  if (child_->out >= 0) close(child_->out);
}

std::size_t HeadlessProcess::read_output(char* buffer, std::size_t size) {
  const ssize_t n = read(child_->out, buffer, size);
  // A read error counts as the end too.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void HeadlessProcess::send_raw(const std::string& line) {
  const std::string text = line + "\n";
  if (child_->in < 0 ||
      write(child_->in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("the launcher's input is closed");
  }
}

void HeadlessProcess::close_input() {
  if (child_->in >= 0) {
    close(child_->in);
    child_->in = -1;
  }
}

std::optional<int> HeadlessProcess::wait_exit(std::chrono::milliseconds timeout) {
  // The code is kept because a process can be reaped only once.
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    if (waitpid(child_->pid, &status, WNOHANG) == child_->pid) {
      // Death by signal gives 128 plus its number: SIGKILL (9) reads as 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace morvala::test
