#pragma once
// Whether a Windows test runs under Wine, for the few cases where Wine is known to differ from
// Windows; such a case reports itself skipped there, naming the difference.
#include <windows.h>

namespace morvala::test {

inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace morvala::test
