/*
 * Reads, replaces, appends to and renames files through POSIX descriptors, turning a failed call
 * into the text of errno. Both readers start from open_regular, which yields a descriptor known to
 * be a regular file and the size seen at that moment; the file may still change, so the read loops
 * go by what read and pread return. The writers share write_all and close the descriptor
 * explicitly, so an error that shows only at close reaches the caller. Apart from the process-wide
 * signal setting at the end, nothing is kept between calls.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace morvala {

namespace {

// The default argument is evaluated at each call, so errno must still be the failed call's; save
// it first if another system call comes between.
std::string system_text(int error = errno) { return std::strerror(error); }

// Sole owner of a descriptor: moving from it or closing it leaves -1 behind, so the same number is
// not closed twice, which could hit a descriptor opened since.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (it can report a failed write).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// write may take fewer bytes than offered, so the loop drops what was taken and offers the rest:
// 10 bytes with 4 accepted leaves 6. On false, a first part may already be in the file.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal arrived before any byte was taken, so the same call is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct OpenFile {
  Fd fd;
  std::uint64_t size = 0;
};

// Opens the regular file at `path` itself for reading, with its size (a link is refused, not
// followed).
std::expected<OpenFile, ReadFailure> open_regular(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; regular files ignore it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    // A missing entry or a missing folder above it sets the failure's flag; a link at the last
    // component fails with ELOOP and leaves it false.
    const int error = errno;
    return std::unexpected(ReadFailure{error == ENOENT || error == ENOTDIR, system_text(error)});
  }
  struct stat info {};
  // Asks the descriptor, not the path, so the check holds for the very file that will be read even
  // if the path is renamed meanwhile.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(ReadFailure{false, system_text()});
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadFailure{false, "não é um arquivo comum"});
  return OpenFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

std::expected<std::string, ReadFailure> read_own_file(const std::filesystem::path& path,
                                                      std::size_t max_size) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  const auto& [fd, size] = *opened;
  // Refused before allocating, and compared in 64 bits before the size is narrowed to size_t.
  if (size > max_size) {
    return std::unexpected(ReadFailure{false, "arquivo grande demais"});
  }
  std::string content;
  content.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  // Reads at most max_size + 1 bytes: a file that grew meanwhile is refused, not read forever.
  for (;;) {
    // A full buffer does not prove the end, and a read of zero bytes would look like one, so one
    // more byte of room is made. With size and max_size both 100, the buffer grows to 101 and read
    // must answer 0; if it delivers a byte, the next pass refuses the file.
    if (got == content.size()) {
      if (content.size() > max_size)
        return std::unexpected(ReadFailure{false, "arquivo grande demais"});
      content.resize(content.size() + 1);
    }
    const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ReadFailure{false, system_text()});
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  if (content.size() > max_size)
    return std::unexpected(ReadFailure{false, "arquivo grande demais"});
  return content;
}

std::expected<FileTail, ReadFailure> read_file_tail(const std::filesystem::path& path,
                                                    std::size_t max_size) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  const auto& [fd, size] = *opened;
  // With size 1000 and max_size 300 the tail starts at 700 and from_start is false; with size 200
  // it starts at 0 and is the whole file. Subtracting only when size is larger keeps the unsigned
  // value from wrapping.
  const std::uint64_t start = size > max_size ? size - max_size : 0;
  FileTail tail{.bytes = std::string(static_cast<std::size_t>(size - start), '\0'),
                .from_start = start == 0};
  std::size_t got = 0;
  while (got < tail.bytes.size()) {
    // pread carries its own offset, so a short or interrupted read resumes at start + got. Bytes
    // appended after opening are not included.
    const ssize_t n = ::pread(fd.get(), tail.bytes.data() + got, tail.bytes.size() - got,
                              static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ReadFailure{false, system_text()});
    if (n == 0) break;  // cut shorter meanwhile
    got += static_cast<std::size_t>(n);
  }
  tail.bytes.resize(got);
  return tail;
}

// Writes the new content to a sibling file and renames it over `path`, so a failure before the
// rename leaves the old content in place. The sibling shares the folder because rename does not
// work across file systems. The result has the new file's permissions, not the old one's.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes) {
  const std::string temp = path.string() + ".tmp";
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int raw = ::open(temp.c_str(), flags, 0600);
  if (raw < 0 && errno == EEXIST) {
    // Left by an interrupted write, or planted: remove the entry itself (a link is not followed).
    ::unlink(temp.c_str());
    raw = ::open(temp.c_str(), flags, 0600);
  }
  if (raw < 0) return std::unexpected(system_text());
  Fd fd(raw);
  // The error arrives as an argument because unlink may overwrite errno.
  const auto fail = [&](int error) {
    ::unlink(temp.c_str());
    return std::unexpected(system_text(error));
  };
  if (!write_all(fd.get(), bytes)) return fail(errno);
  // The data goes to disk before the rename; otherwise a crash could leave the final name on a
  // file whose content was never stored.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (!fd.close()) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::string> append_to_file(const std::filesystem::path& path,
                                                std::string_view bytes) {
  // O_APPEND puts each write at the current end, even with other writers. O_NONBLOCK makes a FIFO
  // without a reader fail at once instead of waiting.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
               0600));
  if (fd.get() < 0) return std::unexpected(system_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_text());
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("não é um arquivo comum"));
  // Nothing is rolled back: a failure here may leave part of `bytes` appended.
  if (!write_all(fd.get(), bytes)) return std::unexpected(system_text());
  if (!fd.close()) return std::unexpected(system_text());
  return {};
}

std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  return error;
}

// By default SIGXFSZ ends the process; ignored, a write past the file size limit fails with EFBIG
// and write_all returns false. This holds for the whole process.
void fail_writes_past_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace morvala
