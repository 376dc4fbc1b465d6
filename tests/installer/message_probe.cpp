// Reads and dismisses a message box of another process, as a player would see and close it, and
// reads and presses the pages of an installer's window:
//   morvala-message-probe ler <title> <milliseconds>   waits for a dialog titled <title> and
//                                                        prints its text (UTF-8); exit 1 if none
//   morvala-message-probe contar <title>               prints how many such dialogs are open
//   morvala-message-probe fechar <title>               presses OK on each of them
//   morvala-message-probe pagina <title> <milliseconds>
//                                                      waits for the dialog's page (the dialog
//                                                      inside it, as an installer shows one) and
//                                                      prints the page's text, then one line
//                                                      "[botão] <text>" per button of the page
//                                                      and of the dialog; exit 1 if none
//   morvala-message-probe clicar <title> <button>      presses the button whose text (without
//                                                      its "&") is <button>; exit 1 if none
// A <title> ending in "*" names every title that begins with what comes before it.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_text.h"

namespace {

// `title` is the whole title, or its beginning followed by "*" (an installer's title names the
// page it shows).
bool titled(std::wstring_view text, std::wstring_view title) {
  if (title.ends_with(L'*')) return text.starts_with(title.substr(0, title.size() - 1));
  return text == title;
}

std::vector<HWND> dialogs(const std::wstring& title) {
  struct Search {
    const std::wstring* title;
    std::vector<HWND> found;
  } search{&title, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        wchar_t type[64] = {}, text[256] = {};
        GetClassNameW(window, type, 64);
        GetWindowTextW(window, text, 256);
        if (std::wstring(type) == L"#32770" && titled(text, *s.title) && IsWindowVisible(window)) {
          s.found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The message's text: the longest text among the dialog's static controls (the other one holds
// the icon).
std::wstring message_text(HWND dialog) {
  std::wstring longest;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t type[64] = {};
        GetClassNameW(child, type, 64);
        if (_wcsicmp(type, L"Static") != 0) return TRUE;
        const int length = GetWindowTextLengthW(child);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), length + 1)));
        auto& best = *reinterpret_cast<std::wstring*>(data);
        if (text.size() > best.size()) best = text;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&longest));
  return longest;
}

std::wstring text_of(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

bool has_class(HWND window, const wchar_t* name) {
  wchar_t type[64] = {};
  GetClassNameW(window, type, 64);
  return _wcsicmp(type, name) == 0;
}

// The visible windows inside `parent` (at any depth) that `keep` accepts.
template <class Keep>
std::vector<HWND> children(HWND parent, Keep keep) {
  struct Search {
    Keep* keep;
    std::vector<HWND> found;
  } search{&keep, {}};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (IsWindowVisible(child) && (*s.keep)(child)) s.found.push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The page a dialog shows inside itself, once it has a text.
HWND page_of(HWND dialog) {
  for (HWND page : children(dialog, [](HWND w) { return has_class(w, L"#32770"); })) {
    if (!message_text(page).empty()) return page;
  }
  return nullptr;
}

std::wstring without_ampersand(std::wstring text) {
  std::erase(text, L'&');
  return text;
}

void print_utf8(const std::wstring& text) {
  const std::string utf8 = morvala::windows::narrow(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
}

// Asks `find` every 200 ms until it gives a text, which is printed (exit 0), for at most the
// milliseconds in `limit` (30 s without one); exit 1 when it gave none.
template <class Find>
int print_when_found(const wchar_t* limit, Find find) {
  const DWORD most = limit ? static_cast<DWORD>(_wtoi(limit)) : 30000;
  const DWORD started = GetTickCount();
  for (;;) {
    if (const std::optional<std::wstring> text = find()) {
      print_utf8(*text);
      return 0;
    }
    if (GetTickCount() - started > most) return 1;
    Sleep(200);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring verb = argv[1], title = argv[2];
  const wchar_t* limit = argc > 3 ? argv[3] : nullptr;  // for ler and pagina
  if (verb == L"ler") {
    return print_when_found(limit, [&]() -> std::optional<std::wstring> {
      const auto found = dialogs(title);
      if (found.empty()) return std::nullopt;
      return message_text(found.front());
    });
  }
  if (verb == L"contar") {
    std::printf("%zu\n", dialogs(title).size());
    return 0;
  }
  if (verb == L"pagina") {
    return print_when_found(limit, [&]() -> std::optional<std::wstring> {
      for (HWND dialog : dialogs(title)) {
        HWND page = page_of(dialog);
        if (!page) continue;
        std::wstring out = message_text(page);
        for (HWND button : children(dialog, [](HWND w) { return has_class(w, L"Button"); })) {
          out += L"\n[botão] " + without_ampersand(text_of(button));
        }
        return out;
      }
      return std::nullopt;
    });
  }
  if (verb == L"clicar" && argc > 3) {
    const std::wstring wanted = argv[3];
    for (HWND dialog : dialogs(title)) {
      for (HWND button : children(dialog, [](HWND w) { return has_class(w, L"Button"); })) {
        if (IsWindowEnabled(button) && without_ampersand(text_of(button)) == wanted) {
          PostMessageW(button, BM_CLICK, 0, 0);
          return 0;
        }
      }
    }
    return 1;
  }
  if (verb == L"fechar") {
    for (HWND dialog : dialogs(title)) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return 0;
  }
  return 2;
}
