#include "lib/exit_cleanup.h"

#include "lib/launcher_state.h"

namespace morvala {

void run_exit_cleanup() {
  LauncherState& state = launcher_state();
  ++state.geracao_fila;
  raise(state.login_atual.take());
  raise(state.instalacao_atual.get());
}

}  // namespace morvala
