/*
 * Reads the player's situation from the site and signs the account out. The situation passes
 * through except for three members: the server list and the choice go through the launcher's own
 * server store, and the queue is sanitised for the page, with its ticket and word recorded in the
 * shared state. Signing out goes on whatever the site answers.
 */
#include "lib/situation_commands.h"

#include "fila/queue_state.h"

namespace morvala::comandos {

namespace {

json member_or_null(const json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? json(nullptr) : *it;
}

}  // namespace

Answer situacao(Context& ctx, const json&) {
  auto answer = ctx.site.request(Method::get, ctx.servers.com_servidor("/api/launcher/eu"),
                                 std::nullopt, true);
  if (!answer) return std::unexpected(answer.error());
  json situacao = std::move(*answer);
  if (situacao.is_null()) situacao = json::object();
  if (!situacao.is_object()) return std::unexpected(resposta_ilegivel());

  ctx.servers.aplicar_lista_do_site(member_or_null(situacao, "servidores"),
                                    member_or_null(situacao, "servidor"));
  situacao["fila"] = sanitize_queue_state(member_or_null(situacao, "fila"), ctx.state);
  situacao["servidores"] = ctx.servers.lista_de_servidores();
  situacao["servidor"] = ctx.servers.servidor_atual().id;
  return situacao;
}

Answer trocar_conta(Context& ctx, const json&) {
  ctx.avancar_geracao_fila();
  if (ctx.state.estado_fila.get() == "aguardando") {
    (void)ctx.site.request(Method::post, ctx.servers.com_servidor("/api/fila/sair"), std::nullopt,
                           true);
  }
  (void)ctx.site.request(Method::post, "/api/launcher/sair", json::object(), true);
  // The key goes only after both requests, which are sent with it.
  ctx.keys.erase();
  ctx.state.estado_fila.set("");
  ctx.state.ingresso.set(std::nullopt);
  return nullptr;
}

}  // namespace morvala::comandos
