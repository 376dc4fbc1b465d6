/*
 * Prepares a folder that only its user can enter, writes a new executable file into it and reads a
 * file back in pieces. The checks work on open descriptors instead of paths, so what was checked
 * is also what gets changed or read. A caller prepares the folder first, since that empties it,
 * then creates a writer, writes and calls finish, which is the only step that flushes to disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/folders.h"
#include "platform/private_files.h"

namespace morvala {

namespace {

// The default argument is evaluated at each call, so it picks up the errno of that moment; finish
// passes a saved value instead.
std::string system_text(int error = errno) { return std::strerror(error); }

// Closes a descriptor at the end of a scope.
struct FdOwner {
  int fd;
  ~FdOwner() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<void, std::string> prepare_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // Only the parents are made here, with the usual mode. The folder itself comes from mkdir below,
  // so it is never open to others, not even for a moment.
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(error.message());
  // An existing entry is accepted for now, whatever it is; the open and the checks below decide
  // whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_text());
  // Fails on a link or a plain file. From here on fstat and fchmod use this descriptor, so
  // replacing the path in between cannot redirect them.
  const FdOwner dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd < 0) return std::unexpected(system_text());
  struct stat info {};
  if (::fstat(dir.fd, &info) != 0) return std::unexpected(system_text());
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::unexpected("a pasta " + folder.string() + " não pertence a este usuário");
  }
  // mkdir leaves an existing folder's mode alone, so one with 0777 is narrowed here, before its
  // contents are removed.
  if (::fchmod(dir.fd, 0700) != 0) return std::unexpected(system_text());
  // The folder is ours and nobody else can enter it: what is inside is an earlier download.
  auto entries = list_folder(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const FolderEntry& entry : *entries) {
    // The first entry that cannot be removed ends the call, with the later ones still in place.
    if (auto removed = remove_tree(entry.path); !removed) return removed;
  }
  return {};
}

std::expected<PrivateFileWriter, std::string> PrivateFileWriter::create(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(system_text());
  // Takes ownership before the next check, so a failing fchmod closes the descriptor; the empty
  // file stays behind.
  PrivateFileWriter writer(fd);
  // The process's umask may have taken bits away; the owner must be able to run the file.
  if (::fchmod(fd, 0700) != 0) return std::unexpected(system_text());
  return writer;
}

PrivateFileWriter::PrivateFileWriter(PrivateFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

PrivateFileWriter& PrivateFileWriter::operator=(PrivateFileWriter&& other) noexcept {
  if (this != &other) {
    // The file this writer held is closed without being flushed to disk.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PrivateFileWriter::~PrivateFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> PrivateFileWriter::write(std::string_view piece) {
  if (fd_ < 0) return std::unexpected("arquivo já fechado");
  // write may take only part of the piece: if 10 of 17 bytes go through, the next turn sends the
  // other 7.
  while (!piece.empty()) {
    const ssize_t n = ::write(fd_, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text());
    if (n == 0) return std::unexpected("nada foi gravado");
    piece.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> PrivateFileWriter::finish() {
  if (fd_ < 0) return std::unexpected("arquivo já fechado");
  // Given up before anything can fail, so later calls report a closed file and the destructor does
  // not close the number again.
  const int fd = std::exchange(fd_, -1);
  const bool synced = ::fsync(fd) == 0;
  // Saved because close may overwrite errno. The file is closed even when the flush failed, and an
  // error from close is reported first.
  const int sync_error = errno;
  if (::close(fd) != 0) return std::unexpected(system_text());
  if (!synced) return std::unexpected(system_text(sync_error));
  return {};
}

std::expected<void, std::string> read_file_pieces(
    const std::filesystem::path& path, const std::function<void(std::string_view)>& piece) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; regular files ignore it.
  const FdOwner file{
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::unexpected(system_text());
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(system_text());
  if (!S_ISREG(info.st_mode)) return std::unexpected("não é um arquivo comum");
  // Reused for each read, so a piece is valid only during its call. An empty file ends without any
  // call.
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text());
    if (n == 0) return {};
    piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

void remove_private_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace morvala
