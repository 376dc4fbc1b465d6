// Large files on Windows. CreateFileW opens with FILE_FLAG_OPEN_REPARSE_POINT, so a symbolic link
// or junction at the path is opened as itself and refused, never followed; a device, pipe or
// folder is refused too. The handle is then given to the C runtime (_open_osfhandle), whose
// descriptor the objects keep, so the shared header holds the same `int` on both systems.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/file_stream.h"
#include "platform/handle_win.h"
#include "platform/long_path.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

std::expected<int, std::string> open_regular(const std::filesystem::path& path, DWORD access,
                                             DWORD disposition, int crt_flags) {
  windows::Handle file = windows::own(
      CreateFileW(system_path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return std::unexpected(windows::last_error_text());
  if (const char* refused = windows::refuse_non_regular(file.get())) {
    return std::unexpected(std::string(refused));
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), crt_flags | _O_BINARY);
  if (fd < 0) return std::unexpected(std::string("sem descritor para o arquivo"));
  file.release();  // the descriptor owns the handle now
  return fd;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

std::expected<FileWriter, std::string> FileWriter::open(const std::filesystem::path& path,
                                                        WriteMode mode) {
  auto fd =
      open_regular(path, GENERIC_WRITE, OPEN_ALWAYS, mode == WriteMode::append ? _O_APPEND : 0);
  if (!fd) return std::unexpected(fd.error());
  FileWriter writer(*fd);
  const HANDLE file = handle_of(*fd);
  LARGE_INTEGER position{};
  if (mode == WriteMode::truncate) {
    // Emptied only once it is known to be a regular file.
    if (!SetEndOfFile(file)) return std::unexpected(windows::last_error_text());
  } else if (!SetFilePointerEx(file, position, nullptr, FILE_END)) {
    return std::unexpected(windows::last_error_text());
  }
  return writer;
}

FileWriter::FileWriter(FileWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) _close(fd_);
}

std::expected<void, std::string> FileWriter::write(std::string_view bytes) {
  const HANDLE file = handle_of(fd_);
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), size, &written, nullptr)) {
      return std::unexpected(windows::last_error_text());
    }
    if (written == 0) return std::unexpected(windows::error_text(ERROR_WRITE_FAULT));
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<void, std::string> FileWriter::close() {
  if (fd_ < 0) return {};
  if (_close(std::exchange(fd_, -1)) != 0) return std::unexpected(windows::last_error_text());
  return {};
}

std::expected<FileReader, std::string> FileReader::open(const std::filesystem::path& path) {
  auto fd = open_regular(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return FileReader(*fd);
}

FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileReader::~FileReader() {
  if (fd_ >= 0) _close(fd_);
}

std::expected<std::size_t, std::string> FileReader::read(std::span<char> buffer) {
  DWORD n = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(handle_of(fd_), buffer.data(), wanted, &n, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(windows::last_error_text());
  }
  return n;
}

}  // namespace morvala
