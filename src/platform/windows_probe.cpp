// A program for the Windows process tests: records how it was started, then leaves.
//
// The record goes to the file named by MORVALA_SONDA_REGISTRO, one line each: the number of
// arguments after the program's own (as CommandLineToArgvW parses the command line), each of
// them, the value of MafiaHubLaunchURL, how many variables of that name the environment holds,
// MORVALA_SONDA, and the working folder. With the argument "esperar" it then waits until a file
// "<record>.sair" appears, and leaves with exit code 7.
// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cwchar>
#include <string>

#include "platform/windows_text.h"

namespace {

using morvala::windows::narrow;

std::wstring variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  if (length == 0 || length >= 4096) return L"(nenhuma)";
  return std::wstring(value, length);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::wstring record = variable(L"MORVALA_SONDA_REGISTRO");
  std::string text = std::to_string(count - 1) + "\n";
  bool wait = false;
  for (int i = 1; i < count; ++i) {
    text += narrow(arguments[i]) + "\n";
    wait = wait || std::wstring(arguments[i]) == L"esperar";
  }
  int links = 0;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      links += _wcsnicmp(entry, L"MafiaHubLaunchURL=", 18) == 0;
    }
    FreeEnvironmentStringsW(block);
  }
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  text += narrow(variable(L"MafiaHubLaunchURL")) + "\n" + std::to_string(links) + "\n" +
          narrow(variable(L"MORVALA_SONDA")) + "\n" + narrow(folder) + "\n";
  const std::wstring temp = record + L".tmp";
  HANDLE out = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  MoveFileExW(temp.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!wait) return 0;
  const std::wstring stop = record + L".sair";
  for (int i = 0; i < 6000 && GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(10);
  }
  return 7;
}
