#pragma once
// Bodies of the account and server commands: `tem_conta`, `entrar_com_discord`,
// `cancelar_login` and `escolher_servidor`.
#include "core/command_error.h"

namespace morvala::comandos {

Answer tem_conta(const json& args);
Answer entrar_com_discord(const json& args);
Answer cancelar_login(const json& args);
Answer escolher_servidor(const json& args);

}  // namespace morvala::comandos
