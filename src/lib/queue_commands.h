#pragma once
// Bodies of the queue commands: `entrar_na_fila`, `sair_da_fila`, `acompanhar_fila` and
// `parar_fila`.
#include "core/command_error.h"
#include "lib/context.h"

namespace morvala::comandos {

Answer entrar_na_fila(Context& ctx, const json& args);
Answer sair_da_fila(Context& ctx, const json& args);
Answer acompanhar_fila(Context& ctx, const json& args);
Answer parar_fila(Context& ctx, const json& args);

}  // namespace morvala::comandos
