#pragma once
// LauncherState: the few process-wide facts that commands and their threads share while the
// launcher runs.
//
// Each field has its own lock or is atomic and no field refers to another. A lock is held only
// to read, replace or clear a value: never across a request, never together with another.
// Nothing here is saved to disk. One record per launcher context.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/cancel_flag.h"
#include "core/guarded.h"

namespace morvala {

struct LauncherState {
  // Last queue state word seen ("" before any), "jogo" while a started game runs.
  Guarded<std::string> estado_fila;
  // Entry ticket of a reserved slot; never leaves the native side.
  Guarded<std::optional<std::string>> ingresso;
  // Cancel flag of the browser sign-in under way (empty when none).
  Guarded<CancelFlag> login_atual;
  // Cancel flag of the client install under way (empty when none).
  Guarded<CancelFlag> instalacao_atual;
  // Held by the install while it swaps the client folders; the exit takes it to wait for a swap
  // under way, so the process never ends between the swap's two renames.
  std::timed_mutex troca_de_pastas;
  std::atomic<bool> abrindo{false};
  std::atomic<bool> enviando{false};
  // Moves on to retire every running live queue follower.
  std::atomic<std::uint64_t> geracao_fila{0};
};

}  // namespace morvala
