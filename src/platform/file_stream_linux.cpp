/*
 * Opens, reads and writes regular files through POSIX descriptors, returning failures as text.
 * Both open functions go through one helper that inspects the descriptor it has just opened, and
 * the reader or writer then owns that descriptor. A value of -1 marks an object that owns nothing;
 * the moves, the destructors and the writer's close rely on it so that no descriptor is closed
 * twice.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_stream.h"

namespace morvala {

namespace {

// The default argument is evaluated at each call, so it picks up errno as it stands then; a caller
// that makes another system call first must save errno and pass it in.
std::string system_text(int error = errno) { return std::strerror(error); }

// Opens a regular file without following a link at the last component; O_NONBLOCK keeps a FIFO
// planted there from blocking the open (regular files ignore it).
std::expected<int, std::string> open_regular(const std::filesystem::path& path, int flags) {
  // The mode counts only when the flags carry O_CREAT, and the umask narrows it: with 022 a new
  // file gets 0644.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0 && errno == ELOOP) return std::unexpected(std::string("é um link simbólico"));
  if (fd < 0) return std::unexpected(system_text());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
  }
  // The check uses the open descriptor, not the path, so it holds for the very file returned even
  // if the path is replaced meanwhile.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("não é um arquivo comum"));
  }
  return fd;
}

}  // namespace

std::expected<FileWriter, std::string> FileWriter::open(const std::filesystem::path& path,
                                                        WriteMode mode) {
  const int flags = O_WRONLY | O_CREAT | (mode == WriteMode::append ? O_APPEND : 0);
  auto fd = open_regular(path, flags);
  if (!fd) return std::unexpected(fd.error());
  // Emptied only once it is known to be a regular file: O_TRUNC on a FIFO or device would act
  // on something that is not ours.
  if (mode == WriteMode::truncate && ::ftruncate(*fd, 0) != 0) {
    const int error = errno;
    ::close(*fd);
    return std::unexpected(system_text(error));
  }
  return FileWriter(*fd);
}

FileWriter::FileWriter(FileWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> FileWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes: if 4 of 10 are accepted, the next turn offers the
    // remaining 6.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text());
    // No progress on a non-empty request would loop forever, so it counts as an I/O error.
    if (n == 0) return std::unexpected(system_text(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> FileWriter::close() {
  if (fd_ < 0) return {};
  // The field becomes -1 before the result is known, so neither a second call nor the destructor
  // closes the number again, even after a failure.
  if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(system_text());
  return {};
}

std::expected<FileReader, std::string> FileReader::open(const std::filesystem::path& path) {
  auto fd = open_regular(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return FileReader(*fd);
}

FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> FileReader::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_text());
    // Zero means the end of the file, or an empty buffer; a short count alone is not the end.
    return static_cast<std::size_t>(n);
  }
}

}  // namespace morvala
