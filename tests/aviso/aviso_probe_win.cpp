// A launcher-like window under Wine for the call back from the background: opens a window titled
// "Morvala aviso" and another in front of it, calls the player back to the first (the launcher's
// own code, shell/attention_win.h), writes "chamado" and waits until the first is activated; its
// window procedure then does what the launcher's does (the icon leaves the notification area),
// checks that the icon is gone and writes "voltou", and the probe ends (code 0; 1 when the
// notification failed, 2 when the icon stayed, 3 when nobody activated it within a minute).
// clang-format off
#include <windows.h>  // before shellapi.h, which needs its definitions
#include <shellapi.h>
// clang-format on

#include <cstdio>

#include "shell/attention_win.h"

namespace {

bool armed = false;  // the player was called back
bool back = false;
bool icon_gone = false;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (armed && message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE && !back) {
    morvala::windows::attention_over(window);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    icon_gone = !Shell_NotifyIconW(NIM_DELETE, &data);  // nothing left to delete
    back = true;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND open(const wchar_t* title, int x) {
  HWND window = CreateWindowExW(0, L"MorvalaAvisoProbe", title, WS_OVERLAPPEDWINDOW, x, 40, 320,
                                200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  return window;
}

void pump_for(DWORD ms) {
  const DWORD until = GetTickCount() + ms;
  while (GetTickCount() < until && !back) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(20);
  }
}

}  // namespace

int main() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"MorvalaAvisoProbe";
  RegisterClassExW(&type);
  HWND launcher = open(L"Morvala aviso", 40);
  pump_for(300);
  HWND other = open(L"Outra janela", 420);
  pump_for(300);
  (void)other;
  const auto shown =
      morvala::windows::request_attention(launcher, LoadIconW(nullptr, IDI_APPLICATION), "Morvala",
                                          "Sua vez chegou! O jogo está abrindo.");
  if (!shown) {
    std::printf("falhou %s\n", shown.error().c_str());
    return 1;
  }
  armed = true;
  std::printf("chamado\n");
  std::fflush(stdout);
  pump_for(60000);
  if (!back) return 3;
  std::printf("voltou\n");
  std::fflush(stdout);
  return icon_gone ? 0 : 2;
}
