/*
 * Converts text in two calls each way: the first measures, the second fills a string of exactly
 * that size. System error messages arrive as UTF-16 and pass through narrow, so callers get UTF-8.
 * A failed conversion gives an empty string.
 */
#include <windows.h>

#include "platform/windows_text.h"

namespace morvala::windows {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // The API takes an int length, which a longer text would overflow in the cast; such text
  // converts to nothing.
  const int size =
      text.size() > 0x7fffffff
          ? 0
          : MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = text.size() > 0x7fffffff
                       ? 0
                       : WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  }
  return utf8;
}

std::string error_text(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) text = narrow(std::wstring_view(buffer, length));
  if (buffer) LocalFree(buffer);
  // Final periods and spaces go too, so "Not found.\r\n" becomes "Not found" and can sit inside a
  // longer message.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "erro " + std::to_string(code);
  return text;
}

// Call it right after the failure: another API call may replace the thread's error code.
std::string last_error_text() { return error_text(GetLastError()); }

}  // namespace morvala::windows
