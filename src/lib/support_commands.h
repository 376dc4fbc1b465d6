#pragma once
// `diagnostico`: what staff need to help a player, as one text the player can paste.
#include "lib/context.h"
#include "lib/game_commands.h"

namespace morvala::comandos {

// The launcher's version, the system and shell, the data folder's entries (names and sizes,
// never contents), the client's state, the queue's state and the last 200 lines of the log.
Answer diagnostico(Context& ctx, const json& args);
// The same on a given machine (tests).
std::string texto_de_diagnostico(Context& ctx, const Maquina& maquina);

}  // namespace morvala::comandos
