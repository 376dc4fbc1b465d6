// A text frame received on the live queue channel: only a JSON object with `estado` is a queue
// state, and what reaches the page never carries the ticket or the client link.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fila/queue_follower.h"
#include "fila/queue_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto state =
      morvala::queue_state_frame(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) return 0;
  if (!state->is_object() || !state->contains("estado")) __builtin_trap();
  morvala::LauncherState launcher;
  const morvala::json shown = morvala::sanitize_queue_state(*state, launcher);
  if (!shown.is_object() || shown.contains("ingresso") || shown.contains("link") ||
      shown.at("estado") != state->at("estado")) {
    __builtin_trap();
  }
  return 0;
}
