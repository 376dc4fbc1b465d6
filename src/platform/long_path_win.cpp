#include <windows.h>

#include "platform/long_path.h"

namespace morvala {

std::wstring system_path(const std::filesystem::path& path) {
  std::wstring current(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
    if (length == 0) {
      current.clear();
      break;
    }
    if (length < current.size()) {
      current.resize(length);
      break;
    }
    current.resize(length);  // the size asked for, with its terminator
  }
  return long_path_form(path.native(), current);
}

}  // namespace morvala
