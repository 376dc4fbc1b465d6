/*
 * Builds local failures with status 0 and writes errors as JSON in a fixed member order.
 */
#include "core/command_error.h"

namespace morvala {

CommandError erro_launcher(std::string mensagem) {
  return {0, "launcher", std::move(mensagem)};
}

void to_json(json& out, const CommandError& erro) {
  out = json{{"status", erro.status}, {"codigo", erro.codigo}, {"mensagem", erro.mensagem}};
}

}  // namespace morvala
