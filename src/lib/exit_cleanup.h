#pragma once
#include "lib/context.h"

namespace morvala {

// Runs on `fechar` and on the window's close request: stops the live queue follower, cancels a
// sign-in and a client download under way, lets a swap of the client folders under way finish
// (at most 3 s), and leaves the queue when the player is waiting in line (bounded wait). Runs on
// the main thread.
void run_exit_cleanup(Context& ctx);

}  // namespace morvala
