#pragma once
#include <string_view>

namespace morvala {

// The name of this build's operating system and processor in the launcher's release manifest:
// "windows-x86_64" or "linux-x86_64".
std::string_view release_platform();

// The word naming this build's desktop shell, as the site sees it in the User-Agent: "WebView2"
// on Windows, "GTK" on Linux.
std::string_view shell_name();

}  // namespace morvala
