#pragma once
// The game watcher: follows the started loader until it ends.
//
// Three seconds after the start it hides the launcher window; every 15 seconds it asks the site
// for the queue state until the player is seen "conectado", and a hidden launcher then quits.
// When the loader ends first it releases the player's slot at the site, and tells the page
// ("jogo-fechou" with `conectou` and `saiu`) or, when the window is hidden, quits. It acts on the
// loader's end only while `estado_fila` still holds "jogo" (another queue state or an account
// change since the start means someone else took over). The window is asked and changed on the
// main thread; every wait goes through the context's clock.
#include <functional>
#include <stop_token>

#include "lib/context.h"

namespace morvala::comandos {

// Runs on its own thread until the watch is over. `terminou` answers, without waiting, whether
// the loader has ended (true also when that cannot be told); it owns the loader's handle. Ends
// early, doing nothing more, when `stop` is requested.
void vigiar_jogo(Context& ctx, std::function<bool()> terminou, std::stop_token stop);

}  // namespace morvala::comandos
