// Folder listings on Windows: FindFirstFileExW reports a reparse point (symbolic link, junction)
// as itself, never as what it points to.
#include <windows.h>

#include <memory>

#include "platform/folders.h"
#include "platform/handle_win.h"
#include "platform/long_path.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

// Search handles must be closed with FindClose, not CloseHandle, hence a closer separate from the
// one in handle_win.h. unique_ptr skips the closer only for null, so code that gets
// INVALID_HANDLE_VALUE has to release it first.
struct FindCloser {
  void operator()(HANDLE handle) const { FindClose(handle); }
};
using Find = std::unique_ptr<std::remove_pointer_t<HANDLE>, FindCloser>;

// FILETIME counts 100 ns since 1601-01-01; milliseconds since 1970, rounded down.
std::int64_t milliseconds(const FILETIME& time) {
  // The distance between the two epochs in 100 ns ticks, that is 11,644,473,600 seconds.
  constexpr std::int64_t kFrom1601To1970 = 116444736000000000;
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime) -
      kFrom1601To1970;
  // Integer division cuts towards zero, so negative ticks are negated, rounded up and negated
  // again. For example -5000 ticks (half a millisecond before 1970) give -(14999 / 10000) = -1,
  // and -20000 give exactly -2.
  return ticks >= 0 ? ticks / 10000 : -((-ticks + 9999) / 10000);
}

EntryKind kind_of(DWORD attributes) {
  // This test must come first: a link to a folder carries the directory attribute as well and
  // would otherwise count as a folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
  return EntryKind::file;
}

}  // namespace

std::expected<void, std::string> visit_folder(
    const std::filesystem::path& folder, const std::function<bool(const FolderEntry&)>& visit) {
  const DWORD attributes = GetFileAttributesW(system_path(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(windows::last_error_text());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::unexpected(windows::error_text(ERROR_DIRECTORY));
  }
  const std::wstring pattern = system_path(folder / L"*");
  WIN32_FIND_DATAW found{};
  Find find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (find.get() == INVALID_HANDLE_VALUE) {
    find.release();
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return std::unexpected(windows::last_error_text());
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry entry{.name = windows::narrow(name),
                      .path = folder / std::wstring(name),
                      .kind = kind_of(found.dwFileAttributes),
                      .written_ms = milliseconds(found.ftLastWriteTime)};
    if (entry.kind == EntryKind::file) {
      entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
    if (!visit(entry)) return {};
  } while (FindNextFileW(find.get(), &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) return std::unexpected(windows::last_error_text());
  return {};
}

std::optional<EntryKind> entry_kind(const std::filesystem::path& path) {
  // The attributes of the entry itself: a link or junction is not followed here.
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return kind_of(attributes);
}

namespace {

// Removes one entry whose attributes are known: a folder's entries first (never a link's or a
// junction's, which are removed as themselves with the call for their kind).
std::expected<void, std::string> remove_entry(const std::filesystem::path& path, DWORD attributes) {
  const std::wstring entry = system_path(path);
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(entry.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!DeleteFileW(entry.c_str())) return std::unexpected(windows::last_error_text());
    return {};
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const std::wstring pattern = entry + L"\\*";
    WIN32_FIND_DATAW found{};
    Find find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                               nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE) {
      find.release();
      if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return std::unexpected(windows::last_error_text());
      }
    } else {
      // Everything that can go goes; the first failure is the answer.
      std::expected<void, std::string> first_failure;
      do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        auto removed = remove_entry(path / std::wstring(name), found.dwFileAttributes);
        if (!removed && first_failure) first_failure = std::move(removed);
      } while (FindNextFileW(find.get(), &found));
      if (GetLastError() != ERROR_NO_MORE_FILES) {
        return std::unexpected(windows::last_error_text());
      }
      if (!first_failure) return first_failure;
    }
  }
  // A directory link or junction goes with RemoveDirectoryW, which removes the link only.
  if (!RemoveDirectoryW(entry.c_str())) return std::unexpected(windows::last_error_text());
  return {};
}

}  // namespace

std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data) ||
      kind_of(data.dwFileAttributes) != EntryKind::file) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
  const std::wstring target = system_path(folder);
  if (target.starts_with(L"\\\\.\\")) return std::unexpected(windows::error_text(ERROR_DIRECTORY));
  // Past the root: "\\?\D:\" or "\\?\UNC\server\share\".
  std::size_t start = 7;
  if (target.starts_with(L"\\\\?\\UNC\\")) {
    start = target.find(L'\\', target.find(L'\\', 8) + 1);
    if (start == std::wstring::npos) start = target.size();
  }
  // Each folder from the top down; one already there (or a root the system keeps to itself)
  // fails with its own error, and only the last one's state decides.
  DWORD first_error = ERROR_SUCCESS;
  for (std::size_t end = start; end <= target.size(); ++end) {
    if (end < target.size() && target[end] != L'\\') continue;
    const std::wstring prefix = target.substr(0, end);
    if (end > start && !CreateDirectoryW(prefix.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && first_error == ERROR_SUCCESS) first_error = error;
    }
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return std::unexpected(windows::error_text(ERROR_DIRECTORY));
  return std::unexpected(
      windows::error_text(first_error != ERROR_SUCCESS ? first_error : GetLastError()));
}

std::expected<void, std::string> remove_tree(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return std::unexpected(windows::error_text(error));
  }
  return remove_entry(path, attributes);
}

}  // namespace morvala
