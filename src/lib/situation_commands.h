#pragma once
// Bodies of the situation and sign-out commands: `situacao` and `trocar_conta`.
#include "core/command_error.h"
#include "lib/context.h"

namespace morvala::comandos {

Answer situacao(Context& ctx, const json& args);
Answer trocar_conta(Context& ctx, const json& args);

}  // namespace morvala::comandos
