#include "lib/launcher_state.h"

namespace morvala {

LauncherState& launcher_state() {
  static auto* state = new LauncherState;  // outlives detached worker threads
  return *state;
}

}  // namespace morvala
