/*
 * Supplies the fixed Windows fallback folders and a drive lookup that asks the system anew on each
 * call.
 */
#include <windows.h>

#include "platform/system_folders.h"

namespace morvala {

SystemFolders system_folders() {
  return SystemFolders{
      .system_root = std::filesystem::path(L"C:\\Windows"),
      .program_data = std::filesystem::path(L"C:\\ProgramData"),
      .drive = [](char letter) -> std::optional<std::filesystem::path> {
        if (letter < 'C' || letter > 'Z') return std::nullopt;
        // Bit 0 stands for A, so 'D' tests bit 3.
        if (!(GetLogicalDrives() & (1u << (letter - 'A')))) return std::nullopt;
        return std::filesystem::path(std::wstring{static_cast<wchar_t>(letter), L':', L'\\'});
      },
  };
}

}  // namespace morvala
