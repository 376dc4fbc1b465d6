#include "platform/target_platform.h"

namespace morvala {

std::string_view release_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "unknown processor"
#endif
}

std::string_view shell_name() { return "GTK"; }

}  // namespace morvala
