// Acts on the launcher's window from outside, as the player and the desktop would, and reads back
// what the player would see, for the window test under Wine:
//   morvala-window-probe wait <milliseconds>   waits for the window to be visible (exit 1 if not)
//   morvala-window-probe gone <milliseconds>   waits for the single-instance guard of an ended
//                                               launcher to go (Wine lets go of an ended
//                                               process's handles a moment after it ends)
//   morvala-window-probe state                  prints one line: visible, minimised, foreground,
//                                               the focused window's class, the window's frame,
//                                               its client size, whether it is on a screen
//   morvala-window-probe size <w> <h>           resizes the frame
//   morvala-window-probe move <x> <y>           moves the frame
//   morvala-window-probe minimise | restore | hide
//   morvala-window-probe close                  the close button
//   morvala-window-probe elsewhere              activates a window of its own, then the launcher's
//   morvala-window-probe clipboard              prints the clipboard's text (UTF-8)
//   morvala-window-probe browser <file> <url>   stands in for the system browser: appends <url>
//                                               to <file>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows_text.h"

namespace {

using morvala::windows::narrow;

HWND launcher() { return FindWindowW(L"MorvalaMain", nullptr); }

std::string class_of(HWND window) {
  if (!window) return "none";
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return narrow(name);
}

void pump(DWORD milliseconds) {
  const ULONGLONG until = GetTickCount64() + milliseconds;
  while (GetTickCount64() < until) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
}

int state(HWND window) {
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  std::printf(
      "visible=%d minimised=%d foreground=%d focus=%s window=%ld,%ld,%ld,%ld client=%ld,%ld "
      "on-screen=%d\n",
      IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0,
      GetForegroundWindow() == window ? 1 : 0, class_of(thread.hwndFocus).c_str(), frame.left,
      frame.top, frame.right - frame.left, frame.bottom - frame.top, client.right, client.bottom,
      MonitorFromWindow(window, MONITOR_DEFAULTTONULL) ? 1 : 0);
  return 0;
}

int clipboard() {
  if (!OpenClipboard(nullptr)) return 1;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (text) {
    std::printf("%s\n", narrow(text).c_str());
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text ? 0 : 1;
}

// Another application takes the foreground for a moment, then the player clicks the launcher.
int elsewhere(HWND window) {
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"MorvalaProbeOther";
  RegisterClassW(&type);
  HWND other = CreateWindowExW(0, type.lpszClassName, L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                               0, 200, 120, nullptr, nullptr, type.hInstance, nullptr);
  SetForegroundWindow(other);
  pump(500);
  const bool took = GetForegroundWindow() == other;
  SetForegroundWindow(window);
  pump(500);
  DestroyWindow(other);
  std::printf("other-took-foreground=%d\n", took ? 1 : 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring verb = argv[1];
  if (verb == L"browser" && argc == 4) {
    FILE* out = _wfopen(argv[2], L"ab");
    if (!out) return 1;
    std::fprintf(out, "%s\n", narrow(argv[3]).c_str());
    std::fclose(out);
    return 0;
  }
  if (verb == L"clipboard") return clipboard();
  if (verb == L"gone") {
    const ULONGLONG until = GetTickCount64() + (argc > 2 ? _wtoi(argv[2]) : 10000);
    for (;;) {
      HANDLE guard = OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\br.com.morvala.launcher");
      if (!guard) return 0;
      CloseHandle(guard);
      if (GetTickCount64() > until) return 1;
      Sleep(50);
    }
  }
  if (verb == L"wait") {
    const DWORD limit = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 30000;
    const ULONGLONG until = GetTickCount64() + limit;
    for (;;) {
      if (HWND window = launcher(); window && IsWindowVisible(window)) return 0;
      if (GetTickCount64() > until) return 1;
      Sleep(50);
    }
  }
  HWND window = launcher();
  if (!window) {
    std::printf("no window\n");
    return 1;
  }
  if (verb == L"state") return state(window);
  if (verb == L"size" && argc == 4) {
    return SetWindowPos(window, nullptr, 0, 0, _wtoi(argv[2]), _wtoi(argv[3]),
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (verb == L"move" && argc == 4) {
    return SetWindowPos(window, nullptr, _wtoi(argv[2]), _wtoi(argv[3]), 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (verb == L"minimise") return ShowWindow(window, SW_MINIMIZE), 0;
  if (verb == L"restore") return ShowWindow(window, SW_RESTORE), 0;
  if (verb == L"hide") return ShowWindow(window, SW_HIDE), 0;
  if (verb == L"close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (verb == L"elsewhere") return elsewhere(window);
  return 2;
}
