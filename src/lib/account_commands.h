#pragma once
// Bodies of the account and server commands: `tem_conta`, `entrar_com_discord`,
// `cancelar_login` and `escolher_servidor`.
#include "core/command_error.h"
#include "lib/context.h"

namespace morvala::comandos {

Answer tem_conta(Context& ctx, const json& args);
Answer entrar_com_discord(Context& ctx, const json& args);
Answer cancelar_login(Context& ctx, const json& args);
Answer escolher_servidor(Context& ctx, const json& args);

}  // namespace morvala::comandos
