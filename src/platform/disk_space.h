#pragma once
// Free space on a volume, for checks made before a large download.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace morvala {

// Bytes available to this user on the volume that holds `folder`; nothing when the system
// cannot tell.
using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;

// The system's answer (statvfs on Linux).
std::optional<std::uint64_t> system_free_space(const std::filesystem::path& folder);

}  // namespace morvala
