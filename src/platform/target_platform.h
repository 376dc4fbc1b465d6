#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace morvala {

// The name of this build's operating system and processor in the launcher's release manifest:
// "windows-x86_64" or "linux-x86_64".
std::string_view release_platform();

// The word naming this build's desktop shell, as the site sees it in the User-Agent: "WebView2"
// on Windows, "GTK" on Linux.
std::string_view shell_name();

// The running system as staff read it in the support log: its name, version and processor, for
// example "Linux 6.1.0-28-amd64 x86_64 (Debian GNU/Linux 12)" or "Windows 10.0.22631 x86_64"
// (with the Wine version when under Wine).
std::string system_description();

// A moment in the local time zone with its offset from UTC, to the millisecond:
// "2026-12-15T00:10:04.123-03:00".
std::string local_time_text(std::chrono::system_clock::time_point when);

}  // namespace morvala
