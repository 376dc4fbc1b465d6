// The launcher's own files on Windows. Every open passes FILE_FLAG_OPEN_REPARSE_POINT, so a
// symbolic link or junction at the last component is opened as itself and then refused, never
// followed; devices (CON, NUL, pipes) are refused by their file type.
#include <windows.h>

#include <cstdint>

#include "platform/files.h"
#include "platform/handle_win.h"
#include "platform/long_path.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

// WriteFile counts in 32 bits, so the bytes go in pieces of at most 1 GiB: 2.5 GiB is offered as
// 1, 1 and 0.5.
bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    // A success that wrote nothing also ends the loop, which would otherwise repeat without
    // progress.
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Windows tells a missing name from a missing folder above it; both count as missing here.
bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes whatever sits at `path` itself (a file or a link; a link's target is left alone).
void remove_entry(const std::wstring& path) {
  // DeleteFileW fails on folders and on links to folders, which RemoveDirectoryW takes. A folder
  // with entries in it stays, and replace_file then sees its second create() fail.
  if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
}

// The size is the one seen at opening; the file can grow or shrink afterwards because open_regular
// shares write access.
struct OpenFile {
  windows::Handle handle;
  std::uint64_t size = 0;
};

// Opens the regular file at `path` itself for reading, with its size (a link is refused, not
// followed).
std::expected<OpenFile, ReadFailure> open_regular(const std::filesystem::path& path) {
  // Sharing read, write and delete lets other programs keep writing, renaming or deleting the file
  // while it is read.
  windows::Handle file = windows::own(
      CreateFileW(system_path(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    // Saved at once, since later calls may replace the thread's last error and both the flag and
    // the text need it.
    const DWORD error = GetLastError();
    return std::unexpected(ReadFailure{is_missing(error), windows::error_text(error)});
  }
  // The open handle is examined rather than the path, so what is checked is what gets read.
  if (const char* refused = windows::refuse_non_regular(file.get())) {
    return std::unexpected(ReadFailure{false, refused});
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    return std::unexpected(ReadFailure{false, windows::last_error_text()});
  }
  return OpenFile{std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

}  // namespace

std::expected<std::string, ReadFailure> read_own_file(const std::filesystem::path& path,
                                                      std::size_t max_size) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  const auto& [file, size] = *opened;
  if (size > max_size) {
    return std::unexpected(ReadFailure{false, "arquivo grande demais"});
  }
  std::string content(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  // Reads at most max_size + 1 bytes: a file that grew meanwhile is refused, not read forever.
  for (;;) {
    // Room for one more byte lets ReadFile show whether the file has ended. An empty file starts
    // with an empty buffer, grows it to 1, reads 0 bytes and returns an empty string.
    if (got == content.size()) {
      if (content.size() > max_size) {
        return std::unexpected(ReadFailure{false, "arquivo grande demais"});
      }
      content.resize(content.size() + 1);
    }
    DWORD n = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(content.size() - got, 1u << 30));
    if (!ReadFile(file.get(), content.data() + got, wanted, &n, nullptr)) {
      return std::unexpected(ReadFailure{false, windows::last_error_text()});
    }
    // ReadFile reports the end of a file as a success with zero bytes.
    if (n == 0) break;
    got += n;
  }
  // Drops the extra byte of room, or more when the file became shorter.
  content.resize(got);
  if (content.size() > max_size) {
    return std::unexpected(ReadFailure{false, "arquivo grande demais"});
  }
  return content;
}

std::expected<FileTail, ReadFailure> read_file_tail(const std::filesystem::path& path,
                                                    std::size_t max_size) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  const auto& [file, total] = *opened;
  // With total 5000 and max_size 4096 the start is 904 and from_start is false; with total 4096 it
  // is 0 and from_start is true. A max_size of 0 gives an empty tail.
  const std::uint64_t start = total > max_size ? total - max_size : 0;
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(start);
  // The position is set once; each ReadFile then moves it on by the bytes read, so the loop passes
  // no offset.
  if (!SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN)) {
    return std::unexpected(ReadFailure{false, windows::last_error_text()});
  }
  FileTail tail{.bytes = std::string(static_cast<std::size_t>(total - start), '\0'),
                .from_start = start == 0};
  std::size_t got = 0;
  // Stops at the size seen on opening, so a file that keeps growing cannot prolong the loop.
  while (got < tail.bytes.size()) {
    DWORD n = 0;
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(tail.bytes.size() - got, 1u << 30));
    if (!ReadFile(file.get(), tail.bytes.data() + got, wanted, &n, nullptr)) {
      return std::unexpected(ReadFailure{false, windows::last_error_text()});
    }
    if (n == 0) break;  // cut shorter meanwhile
    got += n;
  }
  tail.bytes.resize(got);
  return tail;
}

// Same plan as a safe save: fill a new file beside the target, flush it, close it, then move it
// over the target. Until the move, a failure leaves the old content untouched.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes) {
  const std::wstring target = system_path(path);
  const std::wstring temp = target + L".tmp";
  // Share mode 0 keeps others from opening the file until it is complete, and also means it must
  // be closed before it can be moved or deleted.
  const auto create = [&] {
    // CREATE_NEW fails on anything already there, a link included, so nothing is followed.
    return windows::own(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  };
  windows::Handle file = create();
  if (!file && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
    // Left by an interrupted write, or planted: remove the entry itself.
    remove_entry(temp);
    file = create();
  }
  if (!file) return std::unexpected(windows::last_error_text());
  // The handle goes first because the file cannot be deleted while open without delete sharing.
  // The error is passed in since both calls here may replace the last error.
  const auto fail = [&](DWORD error) {
    file.reset();
    DeleteFileW(temp.c_str());
    return std::unexpected(windows::error_text(error));
  };
  if (!write_all(file.get(), bytes)) return fail(GetLastError());
  if (!FlushFileBuffers(file.get())) return fail(GetLastError());
  // release() gives up ownership before the close, so the owner does not close the handle again,
  // and a failed close is still reported.
  if (!CloseHandle(file.release())) return fail(GetLastError());
  // Without the replace flag the move fails when the target exists; write-through makes the call
  // wait until the move has reached the disk.
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(GetLastError());
  }
  return {};
}

std::expected<void, std::string> append_to_file(const std::filesystem::path& path,
                                                std::string_view bytes) {
  // FILE_APPEND_DATA without general write access makes each write land at the end. Only reading
  // is shared, so a second append while this one is open fails with a sharing violation.
  // OPEN_ALWAYS creates a missing file.
  windows::Handle file = windows::own(
      CreateFileW(system_path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return std::unexpected(windows::last_error_text());
  if (const char* refused = windows::refuse_non_regular(file.get())) {
    return std::unexpected(std::string(refused));
  }
  // A failure part way leaves the pieces already written in the file.
  if (!write_all(file.get(), bytes)) return std::unexpected(windows::last_error_text());
  if (!CloseHandle(file.release())) return std::unexpected(windows::last_error_text());
  return {};
}

std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return {};
  }
  const DWORD error = GetLastError();
  // A file held open by another program can show up as any of these, so callers can test one
  // portable condition, std::errc::permission_denied.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
      error == ERROR_LOCK_VIOLATION) {
    return std::make_error_code(std::errc::permission_denied);
  }
  // Other errors keep their Windows number under the system category.
  return {static_cast<int>(error), std::system_category()};
}

// SIGXFSZ is a POSIX signal; here a failed write simply comes back as false from WriteFile.
void fail_writes_past_size_limit() {}

}  // namespace morvala
