#include "lib/exit_cleanup.h"

namespace morvala {

void run_exit_cleanup(Context& ctx) {
  LauncherState& state = ctx.state;
  ctx.avancar_geracao_fila();
  state.login_atual.take().raise();
  state.instalacao_atual.get().raise();
}

}  // namespace morvala
