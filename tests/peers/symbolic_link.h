#pragma once
// Makes a symbolic link for a test, or says it cannot: a Windows user without the right to make
// links, or Wine (whose CreateSymbolicLinkW reports success and makes nothing), gets false, and
// the test skips the case rather than prove something about an ordinary file.
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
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

#ifdef _WIN32
// Makes `link` (a new empty folder) a junction to the folder `target`, as `mklink /j` does; false
// where the file system cannot (Wine, which does not support FSCTL_SET_REPARSE_POINT).
inline bool make_junction(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // The mount point layout of REPARSE_DATA_BUFFER: the NT path, then an empty print name.
  const std::wstring nt_path = L"\\??\\" + std::filesystem::absolute(target).wstring();
  const WORD path_bytes = static_cast<WORD>(nt_path.size() * sizeof(wchar_t));
  struct {
    DWORD tag;
    WORD data_length, reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    wchar_t paths[MAX_PATH * 2];
  } buffer{};
  if (nt_path.size() + 2 > std::size(buffer.paths)) return false;
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer.substitute_length = path_bytes;
  buffer.print_offset = path_bytes + sizeof(wchar_t);
  std::memcpy(buffer.paths, nt_path.c_str(), path_bytes);
  buffer.data_length = static_cast<WORD>(4 * sizeof(WORD) + path_bytes + 2 * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer,
                                    buffer.data_length + 8, nullptr, 0, &returned, nullptr);
  CloseHandle(folder);
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}
#endif

}  // namespace morvala::test
