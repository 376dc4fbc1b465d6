// Free space on Windows: what GetDiskFreeSpaceExW says this user may still take (quotas count).
#include <windows.h>

#include "platform/disk_space.h"

namespace morvala {

std::optional<std::uint64_t> system_free_space(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace morvala
