#include "lib/exit_cleanup.h"

#include "fila/queue_operations.h"

namespace morvala {

void run_exit_cleanup(Context& ctx) {
  LauncherState& state = ctx.state;
  ctx.avancar_geracao_fila();
  state.login_atual.take().raise();
  state.instalacao_atual.get().raise();
  leave_queue_on_exit(ctx.site, ctx.servers, state, ctx.threads, ctx.clock);
}

}  // namespace morvala
