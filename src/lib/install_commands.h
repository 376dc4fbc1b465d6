#pragma once
// Bodies of the client install commands: `instalar_cliente`, `cancelar_instalacao`, and the
// check and repair of an installed client, `verificar_cliente` and `reparar_cliente`.
//
// The check and the repair take the install's slot (`instalacao_atual`) for their whole run, so
// only one of the three runs at a time and `cancelar_instalacao` (and the exit) stops any of
// them. Both are refused while the game runs.
#include "core/command_error.h"
#include "lib/context.h"
#include "lib/game_commands.h"

namespace morvala::comandos {

Answer instalar_cliente(Context& ctx, const json& args);
Answer cancelar_instalacao(Context& ctx, const json& args);
Answer verificar_cliente(Context& ctx, const json& args);
Answer reparar_cliente(Context& ctx, const json& args);

// The same check and repair on a given machine (its running processes).
Answer verificar_cliente_em(Context& ctx, const Maquina& maquina);
Answer reparar_cliente_em(Context& ctx, const Maquina& maquina);

}  // namespace morvala::comandos
