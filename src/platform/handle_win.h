#pragma once
// Owner of a Windows HANDLE, closed when the owner goes. Only the *_win.cpp files include this.
#include <windows.h>

#include <memory>
#include <type_traits>

namespace morvala::windows {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// An owner for what CreateFileW and friends return (INVALID_HANDLE_VALUE becomes empty).
inline Handle own(HANDLE handle) {
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Whether an open handle is a plain file on disk: not a reparse point (symbolic link, junction),
// not a folder, not a device or pipe. The error names what it is instead.
inline const char* refuse_non_regular(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return "não é um arquivo comum";
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return "não é um arquivo comum";
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "é um link simbólico";
  if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "não é um arquivo comum";
  return nullptr;
}

}  // namespace morvala::windows
