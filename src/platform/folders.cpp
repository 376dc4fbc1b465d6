// What the folder calls share on both systems, built on each system's visit_folder.
#include "platform/folders.h"

namespace morvala {

std::expected<std::vector<FolderEntry>, std::string> list_folder(
    const std::filesystem::path& folder, std::size_t most) {
  std::vector<FolderEntry> entries;
  auto listed = visit_folder(folder, [&](const FolderEntry& entry) {
    if (entries.size() >= most) return false;
    entries.push_back(entry);
    return entries.size() < most;
  });
  if (!listed) return std::unexpected(listed.error());
  return entries;
}

}  // namespace morvala
