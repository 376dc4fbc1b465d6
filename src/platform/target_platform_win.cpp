#include "platform/target_platform.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "platform/local_time_text.h"

namespace morvala {

std::string_view release_platform() {
#if defined(__x86_64__) || defined(_M_X64)
  return "windows-x86_64";
#else
#error "unknown processor"
#endif
}

std::string_view shell_name() { return "WebView2"; }

std::string system_description() {
  // GetVersionEx answers what the manifest declares; the kernel's own record tells the truth.
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get_version =
      ntdll ? reinterpret_cast<RtlGetVersion>(
                  reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  std::string text = "Windows";
  if (get_version && get_version(&info) == 0) {
    text += " " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
            "." + std::to_string(info.dwBuildNumber);
  }
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  text += system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? " arm64" : " x86_64";
  // Staff must know when a report comes from Wine rather than from Windows.
  using WineGetVersion = const char*(__cdecl*)();
  const auto wine_version =
      ntdll ? reinterpret_cast<WineGetVersion>(
                  reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
            : nullptr;
  if (wine_version) text += std::string(" (Wine ") + wine_version() + ")";
  return text;
}

std::string local_time_text(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const __time64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const int millis = static_cast<int>(ms - seconds * 1000);
  tm local{};
  if (_localtime64_s(&local, &seconds) != 0) return {};
  // The local fields read back as if they were UTC, minus the moment itself: the offset.
  tm copy = local;
  const long offset = static_cast<long>((_mkgmtime64(&copy) - seconds) / 60);
  return iso_local_time(local, millis, offset);
}

}  // namespace morvala
