#pragma once
// Calling the player back to the window on Windows, for the window shell: the taskbar button
// flashes until the window comes to the front (FlashWindowEx), and a notification comes from
// the launcher's icon in the notification area (Shell_NotifyIconW with a balloon, which Windows
// 10 and later show as a toast under the process's AppUserModelID and keep in the notification
// centre). The icon is there only while a notification is waiting for the player.
#include <windows.h>

#include <expected>
#include <optional>
#include <string>

namespace morvala::windows {

// Whether `window` is shown, not minimised and the foreground window; nothing without a window.
std::optional<bool> window_focused(HWND window);

// Flashes the taskbar button of `window` until it comes to the front and shows the notification
// (`icon` in the notification area and the balloon); the error is why the notification did not
// show (the flash needs no answer).
std::expected<void, std::string> request_attention(HWND window, HICON icon,
                                                   const std::string& titulo,
                                                   const std::string& texto);

// The player is back (the window was activated) or the window goes: the icon leaves the
// notification area.
void attention_over(HWND window);

}  // namespace morvala::windows
