// Stands in for the launcher inside a test installer: records that it was started, and with which
// arguments, in %LOCALAPPDATA%\morvala-stand-in-started.txt, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH)) return 1;
  const std::wstring record = std::wstring(folder) + L"\\morvala-stand-in-started.txt";
  FILE* out = _wfopen(record.c_str(), L"ab");
  if (!out) return 1;
  std::fprintf(out, "started with %d arguments\n", argc - 1);
  std::fclose(out);
  (void)argv;
  return 0;
}
