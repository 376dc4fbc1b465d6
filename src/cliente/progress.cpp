#include "cliente/progress.h"

namespace morvala {

void emitir_instalacao(const Emit& emit, std::string_view fase, std::uint64_t feito,
                       std::uint64_t total) {
  if (!emit) return;
  json payload = json::object();
  payload["fase"] = std::string(fase);
  payload["feito"] = feito;
  payload["total"] = total;
  emit("instalacao", payload);
}

}  // namespace morvala
