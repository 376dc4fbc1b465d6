// The site's queue state through its one filter: the ticket and the client link never pass.
#include "fila/queue_state.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value =
      morvala::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  morvala::LauncherState state;
  const morvala::json shown = morvala::sanitize_queue_state(*value, state);
  if (shown.is_object() && (shown.contains("ingresso") || shown.contains("link"))) {
    __builtin_trap();
  }
  return 0;
}
