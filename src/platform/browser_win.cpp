// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/browser.h"
#include "platform/windows_text.h"

namespace morvala {

std::expected<void, std::string> open_url_in_system_browser(const std::string& url) {
  const std::wstring address = windows::widen(url);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values above 32 mean success; the others are error codes of their own.
  if (result > 32) return {};
  return std::unexpected(windows::error_text(static_cast<std::uint32_t>(result)));
}

}  // namespace morvala
