/*
 * Turns an error code into the system's text by first bringing it to a Windows code. System
 * category values go straight to `windows::error_text`, generic ones pass through the errno table,
 * and whatever is left uses the category's own message.
 */
#include <windows.h>

#include <cerrno>
#include <optional>

#include "platform/system_error_text.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

// The Windows code for an errno value the C library and std::filesystem report, where one fits.
std::optional<DWORD> windows_code(int errno_value) {
  switch (errno_value) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOTDIR: return ERROR_DIRECTORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EIO: return ERROR_GEN_FAILURE;
    default: return std::nullopt;
  }
}

}  // namespace

std::string system_error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return windows::error_text(static_cast<std::uint32_t>(error.value()));
  }
  if (error.category() == std::generic_category()) {
    // A full disk reported as ENOSPC becomes ERROR_DISK_FULL and gets the system's text; an errno
    // without an entry falls through to `message()` below.
    if (const auto code = windows_code(error.value())) return windows::error_text(*code);
  }
  return error.message();
}

}  // namespace morvala
