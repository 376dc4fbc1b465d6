// Calling the player back on Windows, on windows of the test's own: the focus as the window's
// state gives it, and the notification area taking the launcher's icon and balloon and letting
// it go when the player is back.
#include "shell/attention_win.h"

#include <gtest/gtest.h>
#include <shellapi.h>

namespace morvala::windows {
namespace {

HWND make_window(const wchar_t* title) {
  static const ATOM type = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"MorvalaTesteAviso";
    return RegisterClassExW(&c);
  }();
  EXPECT_NE(type, 0);
  return CreateWindowExW(0, L"MorvalaTesteAviso", title, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Shows `window` and makes it the foreground window; under Wine's X11 driver the window manager
// answers in its own time, so this waits (at most 5 s) until it has.
void bring_forward(HWND window) {
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  const DWORD until = GetTickCount() + 5000;
  while (GetForegroundWindow() != window && GetTickCount() < until) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(20);
    SetForegroundWindow(window);
  }
}

TEST(AttentionWin, TheWindowHasTheFocusOnlyShownInFrontAndNotMinimised) {
  EXPECT_EQ(window_focused(nullptr), std::nullopt);
  HWND launcher = make_window(L"Morvala");
  HWND other = make_window(L"Outra");
  ASSERT_TRUE(launcher && other);
  EXPECT_EQ(window_focused(launcher), false) << "hidden";
  bring_forward(launcher);
  EXPECT_EQ(window_focused(launcher), true) << "shown in front";
  bring_forward(other);
  EXPECT_EQ(window_focused(launcher), false) << "behind another window";
  bring_forward(launcher);
  EXPECT_EQ(window_focused(launcher), true) << "in front again";
  ShowWindow(launcher, SW_MINIMIZE);
  EXPECT_EQ(window_focused(launcher), false) << "minimised";
  DestroyWindow(other);
  DestroyWindow(launcher);
}

TEST(AttentionWin, TheNotificationAreaTakesTheIconAndLetsItGoWhenThePlayerIsBack) {
  HWND launcher = make_window(L"Morvala");
  ASSERT_TRUE(launcher);
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  // A text past the balloon's room is cut, never overrun.
  const std::string long_text(1000, 'a');
  for (const std::string& texto :
       {std::string("Sua vez chegou! O jogo está abrindo."), long_text}) {
    const auto shown = request_attention(launcher, icon, "Morvala", texto);
    ASSERT_TRUE(shown) << shown.error();  // the second time, the icon already there changes
  }
  attention_over(launcher);
  // It is gone: there is nothing left to delete.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = launcher;
  data.uID = 1;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(request_attention(nullptr, icon, "Morvala", "x"));
  DestroyWindow(launcher);
}

}  // namespace
}  // namespace morvala::windows
