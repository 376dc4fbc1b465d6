#pragma once
// Bodies of the client install commands: `instalar_cliente` and `cancelar_instalacao`.
#include "core/command_error.h"
#include "lib/context.h"

namespace morvala::comandos {

Answer instalar_cliente(Context& ctx, const json& args);
Answer cancelar_instalacao(Context& ctx, const json& args);

}  // namespace morvala::comandos
