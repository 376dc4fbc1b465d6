// The private download folder on Windows. The folder lives in the user's own profile
// (%LOCALAPPDATA%), whose inherited access list already keeps other users out, so no access list
// is set here; what is checked is that the folder is a real folder (not a junction or link
// planted there). Files are created with CREATE_NEW (an entry at the path, a link included, is an
// error), flushed with FlushFileBuffers, and read without following a reparse point.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/folders.h"
#include "platform/handle_win.h"
#include "platform/long_path.h"
#include "platform/private_files.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

// The descriptor keeps ownership of the handle returned here, so callers use it for Win32 calls
// and close only the descriptor.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

std::expected<void, std::string> prepare_private_folder(const std::filesystem::path& folder) {
  if (auto parent = create_folders(folder.parent_path()); !parent) {
    return std::unexpected(parent.error());
  }
  const std::wstring system_folder = system_path(folder);
  if (!CreateDirectoryW(system_folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(windows::last_error_text());
  }
  const windows::Handle dir = windows::own(
      CreateFileW(system_folder.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!dir) return std::unexpected(windows::last_error_text());
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(dir.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return std::unexpected(windows::last_error_text());
  }
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return std::unexpected("a pasta " + windows::narrow(folder.wstring()) +
                           " não pertence a este usuário");
  }
  // What is inside is an earlier download.
  auto entries = list_folder(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const FolderEntry& entry : *entries) {
    if (auto removed = remove_tree(entry.path); !removed) return removed;
  }
  return {};
}

std::expected<PrivateFileWriter, std::string> PrivateFileWriter::create(
    const std::filesystem::path& path) {
  windows::Handle file =
      windows::own(CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(windows::last_error_text());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_BINARY);
  if (fd < 0) return std::unexpected(std::string("sem descritor para o arquivo"));
  file.release();
  return PrivateFileWriter(fd);
}

// The source is left with -1, which its destructor skips and its write and finish answer with an
// error.
PrivateFileWriter::PrivateFileWriter(PrivateFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

PrivateFileWriter& PrivateFileWriter::operator=(PrivateFileWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// A writer dropped before finish closes its file without flushing it and leaves it on disk.
PrivateFileWriter::~PrivateFileWriter() {
  if (fd_ >= 0) _close(fd_);
}

// An empty piece succeeds without touching the file. After an error, the bytes of earlier rounds
// stay written.
std::expected<void, std::string> PrivateFileWriter::write(std::string_view piece) {
  if (fd_ < 0) return std::unexpected("arquivo já fechado");
  while (!piece.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit size, so each round is capped at 1 GiB: a piece of 2.5 GiB goes out
    // as 1, 1 and 0.5 GiB.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
    if (!WriteFile(handle_of(fd_), piece.data(), size, &written, nullptr)) {
      return std::unexpected(windows::last_error_text());
    }
    // Without this check a write that makes no progress would loop forever.
    if (written == 0) return std::unexpected("nada foi gravado");
    piece.remove_prefix(written);
  }
  return {};
}

std::expected<void, std::string> PrivateFileWriter::finish() {
  if (fd_ < 0) return std::unexpected("arquivo já fechado");
  // Cleared before anything can fail, so the destructor never closes the descriptor again and a
  // second finish gets an error.
  const int fd = std::exchange(fd_, -1);
  const bool flushed = FlushFileBuffers(handle_of(fd)) != 0;
  // The text is taken before _close, which could overwrite the thread's last error. The descriptor
  // is closed even when the flush failed.
  const std::string flush_error = flushed ? std::string() : windows::last_error_text();
  if (_close(fd) != 0) return std::unexpected(windows::last_error_text());
  if (!flushed) return std::unexpected(flush_error);
  return {};
}

std::expected<void, std::string> read_file_pieces(
    const std::filesystem::path& path, const std::function<void(std::string_view)>& piece) {
  const windows::Handle file = windows::own(CreateFileW(
      system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::unexpected(windows::last_error_text());
  if (const char* refused = windows::refuse_non_regular(file.get())) {
    return std::unexpected(std::string(refused));
  }
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      return std::unexpected(windows::last_error_text());
    }
    if (n == 0) return {};
    piece(std::string_view(buffer.data(), n));
  }
}

void remove_private_file(const std::filesystem::path& path) {
  DeleteFileW(system_path(path).c_str());
}

}  // namespace morvala
