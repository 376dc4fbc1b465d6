/*
 * Lists processes by walking /proc, starts programs with posix_spawn and follows them with
 * non-blocking waitpid calls. start_process builds the child's file actions, signal settings,
 * environment and arguments in local storage, which has to stay alive until the spawn returns, and
 * hands the new pid to a ChildProcess. From then on that object is the one place that waits for
 * the pid: ended() polls it, and moving or destroying the object passes the duty on or does a last
 * poll. Once reaped, the pid is not waited for again, because the system may give it to another
 * process.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include "platform/processes.h"

extern char** environ;

namespace morvala {

namespace {

std::string system_error_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not be in `buffer`.
  return ::strerror_r(code, buffer, sizeof buffer);
}

// The text after the last "/" or "\".
std::string_view last_component(std::string_view path) {
  // A path ending in a separator gives an empty result, which process_name takes as a sign to try
  // the next source.
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file that cannot be opened or has vanished gives an empty string, since gcount() is then 0.
// Content past 4096 bytes is cut off.
std::string read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  char buffer[4096];
  // argv[0] comes first; a few kilobytes hold it.
  in.read(buffer, sizeof buffer);
  bytes.assign(buffer, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string link_target(const std::filesystem::path& path) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(path, error);
  return error ? std::string() : target.string();
}

// Pairs init with destroy on each return path of start_process. Copying is deleted because two
// copies would destroy the same actions.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

std::string process_name(std::string_view cmdline, std::string_view exe_target) {
  // With no NUL in the text, find gives npos and substr takes all of it. For "/a/b/" the last
  // component is empty, so an exe target of "/x/y" decides and the name is "y".
  const std::string_view argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (const std::string_view name = last_component(argv0); !name.empty()) return std::string(name);
  return std::string(last_component(exe_target));
}

std::optional<std::vector<ProcessEntry>> list_processes() {
  std::error_code error;
  std::filesystem::directory_iterator it("/proc", error);
  if (error) return std::nullopt;
  std::vector<ProcessEntry> found;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // An error part-way through ends the walk, and the entries found so far are still returned;
    // nullopt is kept for a /proc that cannot be opened.
    if (error) break;
    const std::string pid_text = it->path().filename().string();
    // Only all-digit names are process folders. This also guarantees that std::stoul below has
    // digits to parse and does not throw for lack of them.
    if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::string name =
        process_name(read_small_file(it->path() / "cmdline"), link_target(it->path() / "exe"));
    if (name.empty()) continue;  // kernel threads, processes gone meanwhile
    found.push_back(
        ProcessEntry{static_cast<std::uint32_t>(std::stoul(pid_text)), std::move(name)});
  }
  return found;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_), exit_code_(other.exit_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Polls the process held so far before its pid is overwritten; if it had already ended,
    // nothing else would reap it and it would stay a zombie.
    release();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
    exit_code_ = other.exit_code_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  // Reap an ended process now; a running one is left to run (init reaps it after we exit).
  if (pid_ > 0 && !reaped_) ended();
  pid_ = -1;
}

bool ChildProcess::ended() {
  // waitpid reads -1 as any child and 0 as any child of the process group, so an empty object that
  // got past this line could take the exit status of another ChildProcess.
  if (reaped_ || pid_ <= 0) return true;
  int status = 0;
  pid_t answer;
  do {
    // With WNOHANG the answer is 0 while the child runs, its pid once it has been reaped, and -1
    // on an error.
    answer = ::waitpid(pid_, &status, WNOHANG);
  } while (answer < 0 && errno == EINTR);
  if (answer == 0) return false;
  reaped_ = true;
  // When a signal ended the child, WIFEXITED is false and exit_code_ stays empty.
  if (answer == pid_ && WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  return true;
}

std::expected<ChildProcess, std::string> start_process(const SpawnRequest& request) {
  if (request.arguments.empty()) return std::unexpected(system_error_text(EINVAL));

  // The actions run in the child in the order they are added, before the program is executed. A
  // relative program path is therefore looked up from working_folder when one is given.
  SpawnActions actions;
  if (!request.working_folder.empty()) {
    ::posix_spawn_file_actions_addchdir_np(&actions.actions, request.working_folder.c_str());
  }
  ::posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);

  // Blocked and ignored signals survive exec, so the child gets an empty mask and default handling
  // explicitly. Both sets are ignored unless the flags below name them.
  SpawnAttributes attributes;
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes.attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes.attributes, &all);
  ::posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env_texts;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    // The '=' must follow the name directly: an added PATH drops "PATH=/bin" but keeps
    // "PATHEXT=x", whose character after the four letters is 'E'.
    for (const auto& [name, value] : request.added_env) {
      replaced = replaced ||
                 (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=');
    }
    if (!replaced) env_texts.emplace_back(text);
  }
  for (const auto& [name, value] : request.added_env) env_texts.push_back(name + "=" + value);

  // These pointers borrow from request.arguments and those in envp from env_texts; neither may
  // change before the spawn.
  std::vector<char*> argv;
  for (const std::string& argument : request.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // Taken only once env_texts is complete, since a later push_back could move the strings and
  // leave the pointers dangling.
  for (std::string& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number and does not report it through errno.
  const int failure = ::posix_spawn(&pid, request.program.c_str(), &actions.actions,
                                    &attributes.attributes, argv.data(), envp.data());
  if (failure != 0) return std::unexpected(system_error_text(failure));
  return ChildProcess(pid);
}

std::optional<std::filesystem::path> own_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace morvala
