// Processes on Windows: Toolhelp32 for the list, CreateProcessW to start, the process handle to
// follow the one started.
// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <utility>

#include "platform/command_line.h"
#include "platform/handle_win.h"
#include "platform/processes.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

// A variable's name ("=C:" style names start with their '=').
std::wstring_view name_of(std::wstring_view variable) {
  return variable.substr(0, variable.find(L'=', 1));
}

// Names compare as Windows does: ordinal, case-insensitive.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE);
}

// The launcher's environment, the added variables replacing those of the same name.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::wstring> variables;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      variables.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : added) {
    const std::wstring wide_name = windows::widen(name);
    std::erase_if(variables, [&](const std::wstring& v) {
      return compare_names(name_of(v), wide_name) == CSTR_EQUAL;
    });
    variables.push_back(wide_name + L"=" + windows::widen(value));
  }
  // CreateProcessW wants the block sorted by name, case-insensitively.
  std::ranges::stable_sort(variables, [](const std::wstring& a, const std::wstring& b) {
    return compare_names(name_of(a), name_of(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& variable : variables) {
    block += variable;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

}  // namespace

std::optional<std::vector<ProcessEntry>> list_processes() {
  windows::Handle snapshot = windows::own(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::vector<ProcessEntry> found;
  if (!Process32FirstW(snapshot.get(), &entry)) return found;
  do {
    std::string name = windows::narrow(entry.szExeFile);
    if (!name.empty()) found.push_back(ProcessEntry{entry.th32ProcessID, std::move(name)});
  } while (Process32NextW(snapshot.get(), &entry));
  return found;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      handle_(std::exchange(other.handle_, nullptr)),
      reaped_(other.reaped_),
      exit_code_(other.exit_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    handle_ = std::exchange(other.handle_, nullptr);
    reaped_ = other.reaped_;
    exit_code_ = other.exit_code_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  // Closing the handle leaves a running process running.
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  pid_ = -1;
}

bool ChildProcess::ended() {
  if (reaped_ || !handle_) return true;
  const DWORD waited = WaitForSingleObject(static_cast<HANDLE>(handle_), 0);
  if (waited == WAIT_TIMEOUT) return false;
  reaped_ = true;
  DWORD code = 0;
  if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(static_cast<HANDLE>(handle_), &code)) {
    exit_code_ = static_cast<int>(code);
  }
  return true;
}

std::expected<ChildProcess, std::string> start_process(const SpawnRequest& request) {
  if (request.arguments.empty()) return std::unexpected(windows::error_text(ERROR_BAD_ARGUMENTS));
  std::wstring command_line = windows::widen(windows_command_line(request.arguments));
  std::wstring environment = environment_block(request.added_env);
  const std::wstring program = request.program.wstring();
  const std::wstring folder = request.working_folder.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No handle of the launcher's is inherited; the program is started directly, never through the
  // shell or a URI-scheme association.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(),
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
    return std::unexpected(windows::last_error_text());
  }
  CloseHandle(started.hThread);
  return ChildProcess(static_cast<int>(started.dwProcessId), started.hProcess);
}

std::optional<std::filesystem::path> own_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace morvala
