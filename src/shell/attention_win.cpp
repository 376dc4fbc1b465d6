#include "shell/attention_win.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "platform/windows_text.h"

namespace morvala::windows {

namespace {

constexpr UINT kIcon = 1;  // the launcher's one icon in the notification area

// Copies as much of `text` as fits, always ending it.
template <std::size_t N>
void copy_into(wchar_t (&field)[N], const std::wstring& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::wmemcpy(field, text.data(), n);
  field[n] = L'\0';
}

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIcon;
  return data;
}

}  // namespace

std::optional<bool> window_focused(HWND window) {
  if (!window) return std::nullopt;
  return IsWindowVisible(window) && !IsIconic(window) && GetForegroundWindow() == window;
}

std::expected<void, std::string> request_attention(HWND window, HICON icon,
                                                   const std::string& titulo,
                                                   const std::string& texto) {
  if (!window) return std::unexpected(std::string("não há janela"));
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = window;
  flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;  // until the window comes to the front
  FlashWindowEx(&flash);

  NOTIFYICONDATAW data = icon_data(window);
  data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
  data.hIcon = icon;
  const std::wstring title = widen(titulo);
  copy_into(data.szTip, title);
  copy_into(data.szInfoTitle, title);
  copy_into(data.szInfo, widen(texto));
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;  // the launcher's own icon in the balloon
  // The icon may still be there from a notification the player has not come back for.
  if (!Shell_NotifyIconW(NIM_MODIFY, &data) && !Shell_NotifyIconW(NIM_ADD, &data)) {
    return std::unexpected("a área de notificação recusou o aviso (" + last_error_text() + ")");
  }
  return {};
}

void attention_over(HWND window) {
  NOTIFYICONDATAW data = icon_data(window);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

}  // namespace morvala::windows
