/*
 * Builds the JSON payloads of the "instalacao" event and hands them to the shell's callback. Both
 * senders share one payload builder, so a waiting update opens with the same three members as a
 * plain one; an empty callback drops the update.
 */
#include "cliente/progress.h"

namespace morvala {

namespace {

json carga(std::string_view fase, std::uint64_t feito, std::uint64_t total) {
  json payload = json::object();
  payload["fase"] = std::string(fase);
  payload["feito"] = feito;
  payload["total"] = total;
  return payload;
}

}  // namespace

void emitir_instalacao(const Emit& emit, std::string_view fase, std::uint64_t feito,
                       std::uint64_t total) {
  if (!emit) return;
  emit("instalacao", carga(fase, feito, total));
}

void emitir_espera(const Emit& emit, std::uint64_t feito, std::uint64_t total,
                   std::chrono::seconds espera, bool sem_conexao, std::string_view fase) {
  if (!emit) return;
  json payload = carga(fase, feito, total);
  payload["nova_tentativa_em"] = espera.count();
  payload["sem_conexao"] = sem_conexao;
  emit("instalacao", payload);
}

}  // namespace morvala
