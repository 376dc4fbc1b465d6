#include "lib/exit_cleanup.h"

#include <chrono>

#include "fila/queue_operations.h"

namespace morvala {

namespace {

// A swap is two renames and a deletion; on Windows a rename refused by an open file is retried
// for up to 10 s, which the exit does not wait for.
constexpr std::chrono::seconds kEsperaDaTroca{3};

}  // namespace

void run_exit_cleanup(Context& ctx) {
  ctx.log.note("fechando");
  LauncherState& state = ctx.state;
  ctx.avancar_geracao_fila();
  state.login_atual.take().raise();
  state.instalacao_atual.get().raise();
  // The raised flag keeps an install from starting a swap; one already under way is let finish.
  if (state.troca_de_pastas.try_lock_for(kEsperaDaTroca)) state.troca_de_pastas.unlock();
  leave_queue_on_exit(ctx.site, ctx.servers, state, ctx.threads, ctx.clock);
  // The window's close ends the process without another word to the log.
  ctx.log.flush();
}

}  // namespace morvala
