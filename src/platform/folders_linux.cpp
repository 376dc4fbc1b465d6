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

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

// Milliseconds since 1970 rounded down, also for times before it (negative seconds).
std::int64_t milliseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

}  // namespace

std::expected<std::vector<FolderEntry>, std::string> list_folder(
    const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text());
  Dir dir(::fdopendir(fd));
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
  }
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (!item) {
      if (errno != 0) return std::unexpected(system_text());
      break;
    }
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW: a link is described as the link itself.
    if (::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since it was listed
      return std::unexpected(system_text());
    }
    FolderEntry entry{.name = name,
                      .path = folder / name,
                      .kind = kind_of(info.st_mode),
                      .written_ms = milliseconds(info.st_mtim)};
    if (entry.kind == EntryKind::file) entry.size = static_cast<std::uint64_t>(info.st_size);
    entries.push_back(std::move(entry));
  }
  return entries;
}

struct FileReader::Handle {
  explicit Handle(int fd) : fd(fd) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { ::close(fd); }
  int fd;
};

FileReader::FileReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
FileReader::FileReader(FileReader&&) noexcept = default;
FileReader& FileReader::operator=(FileReader&&) noexcept = default;
FileReader::~FileReader() = default;

std::expected<FileReader, std::string> FileReader::open(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a FIFO from waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno == ELOOP) return std::unexpected(std::string("é um link simbólico"));
  if (fd < 0) return std::unexpected(system_text());
  auto handle = std::make_unique<Handle>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(system_text());
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("não é um arquivo comum"));
  return FileReader(std::move(handle));
}

std::expected<std::size_t, std::string> FileReader::read(char* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(handle_->fd, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(system_text());
  }
}

}  // namespace morvala
