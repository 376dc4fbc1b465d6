// A detached start on Windows: CreateProcessW with DETACHED_PROCESS (no console of the
// launcher's) and a process group of its own, no handle inherited, the command line quoted so the
// program's C runtime gives back exactly `args`. Nothing is waited for: both handles are closed.
#include <windows.h>

#include "platform/command_line.h"
#include "platform/detached_start.h"
#include "platform/windows_text.h"

namespace morvala {

std::expected<int, std::string> start_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) {
  std::vector<std::string> words{windows::narrow(program.wstring())};
  words.insert(words.end(), args.begin(), args.end());
  std::wstring command_line = windows::widen(windows_command_line(words));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup, &started)) {
    return std::unexpected(windows::last_error_text());
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<int>(started.dwProcessId);
}

}  // namespace morvala
