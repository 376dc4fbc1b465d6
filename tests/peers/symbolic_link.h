#pragma once
// Makes a symbolic link for a test, or says it cannot: a Windows user without the right to make
// links, or Wine (whose CreateSymbolicLinkW reports success and makes nothing), gets false, and
// the test skips the case rather than prove something about an ordinary file.
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace morvala::test {

inline bool make_symbolic_link(const std::filesystem::path& target,
                               const std::filesystem::path& link, bool folder = false) {
#ifdef _WIN32
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  std::error_code failed;
  if (folder) {
    std::filesystem::create_directory_symlink(target, link, failed);
  } else {
    std::filesystem::create_symlink(target, link, failed);
  }
  return !failed;
#endif
}

}  // namespace morvala::test
