/*
 * Leaves both fallback folders empty and answers every drive letter with nothing.
 */
#include "platform/system_folders.h"

namespace morvala {

SystemFolders system_folders() {
  return SystemFolders{
      .system_root = std::nullopt,
      .program_data = std::nullopt,
      .drive = [](char) -> std::optional<std::filesystem::path> { return std::nullopt; },
  };
}

}  // namespace morvala
