/*
 * Answers the page's account commands and its choice of server. A login blocks on a pool thread
 * while its cancel flag sits in `login_atual`, where a later login or `cancelar_login`, run on the
 * main thread, can reach and raise it.
 */
#include "lib/account_commands.h"

#include "site/login.h"

namespace morvala::comandos {

Answer tem_conta(Context& ctx, const json&) { return ctx.keys.load().has_value(); }

Answer entrar_com_discord(Context& ctx, const json&) {
  // A newer attempt retires the one still waiting, which then ends as cancelled.
  const CancelFlag cancel = CancelFlag::make();
  ctx.state.login_atual.exchange(cancel).raise();
  const auto result = morvala::entrar_com_discord(
      ctx.site, cancel,
      LoginSettings{
          .open_browser = [&ctx](const std::string& url) { return ctx.abrir_no_navegador(url); },
          .clock = &ctx.clock,
          .secret = [&ctx](std::string_view secret) { ctx.log.keep_out(secret); },
      });
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

Answer cancelar_login(Context& ctx, const json&) {
  // Taking the flag also empties the slot; the answer is null whether or not a login was waiting.
  ctx.state.login_atual.take().raise();
  return nullptr;
}

Answer escolher_servidor(Context& ctx, const json& args) {
  LauncherState& state = ctx.state;
  const std::string estado = state.estado_fila.get();
  if (state.abrindo.load() || (!estado.empty() && estado != "fora")) {
    return std::unexpected(CommandError{0, "na_fila", "Saia da fila antes de trocar de servidor."});
  }
  // The old ticket is dropped before the choice is made, so it is gone even when `escolher`
  // refuses the id.
  ctx.avancar_geracao_fila();
  state.ingresso.set(std::nullopt);
  const auto chosen = ctx.servers.escolher(args.at("id").get<std::string>());
  if (!chosen) return std::unexpected(chosen.error());
  return json(*chosen);
}

}  // namespace morvala::comandos
