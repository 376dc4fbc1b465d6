// Free space on Windows: what GetDiskFreeSpaceExW says this user may still take (quotas count).
#include <windows.h>

#include "platform/disk_space.h"
#include "platform/long_path.h"

namespace morvala {

std::optional<std::uint64_t> system_free_space(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  // A folder's long form ends with "\\", as a share's must.
  std::wstring target = system_path(folder);
  if (!target.ends_with(L'\\')) target += L'\\';
  if (!GetDiskFreeSpaceExW(target.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace morvala
