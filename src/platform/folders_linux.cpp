/*
 * Lists, inspects, creates and removes folder entries with POSIX calls and std::filesystem.
 * visit_folder walks a directory stream and examines each name relative to the open directory,
 * while the single-path queries use lstat; both describe a link as itself. Errors are returned as
 * the system's text, and nothing is kept between calls.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folders.h"

namespace morvala {

namespace {

std::string system_text(int error = errno) { return std::strerror(error); }

// closedir also closes the descriptor that fdopendir took over.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  // FIFOs, sockets and devices end up here.
  return EntryKind::other;
}

// Milliseconds since 1970 rounded down, also for times before it (negative seconds).
std::int64_t milliseconds(const timespec& time) {
  // tv_nsec counts forward from tv_sec even before 1970: half a second before is -1 s plus
  // 500,000,000 ns, giving -1000 + 500 = -500.
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

}  // namespace

std::expected<void, std::string> visit_folder(
    const std::filesystem::path& folder, const std::function<bool(const FolderEntry&)>& visit) {
  // Without O_NOFOLLOW, `folder` itself may be a link to a folder; only the entries inside are not
  // followed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text());
  Dir dir(::fdopendir(fd));
  if (!dir) {
    // A failed fdopendir leaves the descriptor with the caller, and closing it may change errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
  }
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart, so it is
    // cleared on each pass, after whatever `visit` left there.
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (!item) {
      if (errno != 0) return std::unexpected(system_text());
      return {};
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW: a link is described as the link itself.
    if (::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since it was listed
      return std::unexpected(system_text());
    }
    FolderEntry entry{.name = std::string(name),
                      .path = folder / name,
                      .kind = kind_of(info.st_mode),
                      .written_ms = milliseconds(info.st_mtim)};
    if (entry.kind == EntryKind::file) entry.size = static_cast<std::uint64_t>(info.st_size);
    // Stopping early at the visitor's wish counts as success.
    if (!visit(entry)) return {};
  }
}

std::optional<EntryKind> entry_kind(const std::filesystem::path& path) {
  struct stat info {};
  // Any lstat failure gives nothing, a denied permission as well as a missing entry.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return kind_of(info.st_mode);
}

std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // On Linux the code's value is an errno number, so system_text can describe it.
  if (error) return std::unexpected(system_text(error.value()));
  return {};
}

std::expected<void, std::string> remove_tree(const std::filesystem::path& path) {
  // libstdc++'s remove_all on Linux removes a symbolic link as itself and never descends into
  // one (it lists with lstat's view).
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return std::unexpected(system_text(error.value()));
  return {};
}

}  // namespace morvala
