#pragma once
// Progress of the client install: the "instalacao" event and the pace of its updates.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/clock.h"
#include "core/events.h"

namespace morvala {

// The failure text of a run stopped by its cancel flag, in every phase.
inline constexpr std::string_view kCancelado = "cancelado";

// Sends the event "instalacao" {fase, feito, total}, members in that order. A shell that cannot
// deliver it is not the install's concern.
void emitir_instalacao(const Emit& emit, std::string_view fase, std::uint64_t feito,
                       std::uint64_t total);

// Sends "instalacao" {fase, feito, total, nova_tentativa_em: seconds, sem_conexao} when a
// dropped transfer waits before resuming ("baixando" for the download, "reparando" for a repair's
// fetches); `sem_conexao` is true while no attempt of the run has had an answer from the host (no
// connection was ever made: offline, not "dropped").
void emitir_espera(const Emit& emit, std::uint64_t feito, std::uint64_t total,
                   std::chrono::seconds espera, bool sem_conexao,
                   std::string_view fase = "baixando");

// Spaces the updates of one phase at least 200 ms apart, measured on the install's clock.
class Ritmo {
 public:
  static constexpr std::chrono::milliseconds kIntervalo{200};
  explicit Ritmo(Clock& clock) : clock_(clock), ultimo_(clock.now()) {}
  // True (and the interval restarts) when 200 ms or more passed since the last update.
  bool vez() {
    const auto agora = clock_.now();
    if (agora - ultimo_ < kIntervalo) return false;
    ultimo_ = agora;
    return true;
  }
  void reiniciar() { ultimo_ = clock_.now(); }

 private:
  Clock& clock_;
  std::chrono::steady_clock::time_point ultimo_;
};

}  // namespace morvala
