#include "lib/queue_commands.h"

#include <cstdint>
#include <system_error>

#include "fila/queue_follower.h"
#include "fila/queue_operations.h"

namespace morvala::comandos {

Answer entrar_na_fila(Context& ctx, const json&) {
  return morvala::entrar_na_fila(ctx.site, ctx.servers, ctx.state);
}

Answer sair_da_fila(Context& ctx, const json&) {
  ctx.avancar_geracao_fila();
  return morvala::sair_da_fila(ctx.site, ctx.servers, ctx.state);
}

Answer acompanhar_fila(Context& ctx, const json&) {
  // Retires the follower already running (healthy or not); the new one carries the value this
  // increment made, so an increment by another thread in between retires it too.
  const std::uint64_t geracao = ++ctx.state.geracao_fila;
  ctx.followers.request_stop();
  QueueFollower follower{
      .site = ctx.site,
      .servers = ctx.servers,
      .state = ctx.state,
      .clock = ctx.clock,
      .trust = ctx.trust,
      .report = queue_events(ctx.state, ctx.emitter()),
      .geracao = geracao,
      .proxy = ctx.proxy,
      .note = [&log = ctx.log](std::string_view line) { log.note(line); },
  };
  try {
    ctx.followers.start(
        [follower = std::move(follower)](std::stop_token stop) { follow_queue(follower, stop); });
  } catch (const std::system_error& e) {
    return std::unexpected(
        erro_launcher(std::string("Não foi possível acompanhar a fila: ") + e.what()));
  }
  return nullptr;
}

Answer parar_fila(Context& ctx, const json&) {
  ctx.avancar_geracao_fila();
  return nullptr;
}

}  // namespace morvala::comandos
