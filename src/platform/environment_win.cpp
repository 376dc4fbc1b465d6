/*
 * Reads a variable through the wide Windows API, growing the buffer until the value fits, and
 * returns it as UTF-8.
 */
#include <windows.h>

#include "platform/environment.h"
#include "platform/windows_text.h"

namespace morvala {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = windows::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // Cleared so that a zero length with no error can be told from a missing variable.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, but empty
    }
    // On success the length leaves out the terminator, so 255 characters still fit the first
    // buffer.
    if (length < value.size()) {
      value.resize(length);
      return windows::narrow(value);
    }
    value.resize(length);  // the size needed, terminator included
  }
}

Environment process_environment() { return environment_variable; }

}  // namespace morvala
