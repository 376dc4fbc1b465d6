#include "platform/target_platform.h"

namespace morvala {

std::string_view release_platform() {
#if defined(__x86_64__) || defined(_M_X64)
  return "windows-x86_64";
#else
#error "unknown processor"
#endif
}

std::string_view shell_name() { return "WebView2"; }

}  // namespace morvala
