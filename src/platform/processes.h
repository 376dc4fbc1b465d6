#pragma once
// Processes: the list of running programs, starting a program, following the one started, and
// the launcher's own executable.
//
// On Linux the list reads /proc; a process's name is the file name of its program: the last
// component of argv[0] split on "/" and "\" (a Windows program run through a compatibility layer
// shows "C:\...\Name.exe"), else the file name /proc/PID/exe points to. A program is started with
// posix_spawn: no shell, the given working folder, standard input and output on /dev/null (they
// belong to the launcher), standard error shared, no other descriptor, default signal handling,
// and the launcher's environment plus the added variables. On Windows the list is a Toolhelp32
// snapshot (the names as the system reports them, from UTF-16), and a program is started with
// CreateProcessW: no shell, the arguments quoted so the program's argv gets exactly them
// (windows_command_line), no handle of the launcher's inherited, the given working folder and
// the launcher's environment plus the added variables (names compared ignoring case). Safe from
// any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvala {

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string name;  // the program's file name, as the system reports it
};

// Every process the system lets us see that has a name; nothing when no list can be taken.
std::optional<std::vector<ProcessEntry>> list_processes();

// A process's name from the bytes of /proc/PID/cmdline (NUL-separated arguments) and the target
// of /proc/PID/exe (empty when unreadable); empty when neither gives one.
std::string process_name(std::string_view cmdline, std::string_view exe_target);

// A process this launcher started. It owns the process's handle: `ended` reaps the process once it
// has ended. Dropping a running one leaves the process running. Move-only; one thread at a time.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(int pid) : pid_(pid) {}
  // Windows: the process and its handle (a HANDLE), which this object then owns.
  ChildProcess(int pid, void* handle) : pid_(pid), handle_(handle) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Without waiting: whether the process has ended. The first time it has, the process is reaped
  // and its exit code kept. A wait that fails counts as ended.
  bool ended();
  // The exit code once the process has ended on its own (nothing when a signal ended it).
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  void release();

  int pid_ = -1;
  [[maybe_unused]] void* handle_ = nullptr;  // Windows only
  bool reaped_ = false;
  std::optional<int> exit_code_;
};

struct SpawnRequest {
  std::filesystem::path program;                               // started directly
  std::vector<std::string> arguments;                          // argv, argv[0] included
  std::filesystem::path working_folder;                        // empty: the launcher's own
  std::vector<std::pair<std::string, std::string>> added_env;  // replace same-named variables
};

// Starts the program; the error is the system's description.
std::expected<ChildProcess, std::string> start_process(const SpawnRequest& request);

// The path of the running executable, when the system tells it.
std::optional<std::filesystem::path> own_executable_path();

}  // namespace morvala
