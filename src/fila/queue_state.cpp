/*
 * Filters a queue state on its way to the page, moving the ticket out of it and noting the queue
 * word in the launcher state, and separately reads the bare word from the site without recording
 * it.
 */
#include "fila/queue_state.h"

namespace morvala {

json sanitize_queue_state(json value, LauncherState& state) {
  if (!value.is_object()) return value;
  // The ticket is stored first and judged by `estado` afterwards, so a state with `aguardando` and
  // `T3` stores `T3` and then clears it.
  if (const auto ingresso = value.find("ingresso"); ingresso != value.end()) {
    if (ingresso->is_string()) state.ingresso.set(ingresso->get<std::string>());
    value.erase(ingresso);
  }
  value.erase("link");
  if (const auto estado = value.find("estado"); estado != value.end() && estado->is_string()) {
    const std::string word = estado->get<std::string>();
    // A `reservada` state that brings no ticket keeps the one stored earlier.
    if (word != "reservada" && word != "reconexao") state.ingresso.set(std::nullopt);
    state.estado_fila.set(word);
  }
  return value;
}

std::optional<std::string> queue_estado_from_site(SiteClient& site, ServerListState& servers) {
  const auto answer =
      site.request(Method::get, servers.com_servidor("/api/fila"), std::nullopt, true);
  if (!answer || !answer->is_object()) return std::nullopt;
  const auto fila = answer->find("fila");
  if (fila == answer->end() || !fila->is_object()) return std::nullopt;
  const auto estado = fila->find("estado");
  if (estado == fila->end() || !estado->is_string()) return std::nullopt;
  return estado->get<std::string>();
}

}  // namespace morvala
