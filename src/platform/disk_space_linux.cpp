#include <sys/statvfs.h>

#include "platform/disk_space.h"

namespace morvala {

std::optional<std::uint64_t> system_free_space(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail: the blocks an unprivileged user may still take (the reserve left out).
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace morvala
