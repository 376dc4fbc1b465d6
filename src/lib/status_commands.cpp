/*
 * Answers the page's status request by handing the launcher context's parts to the status reader,
 * then wraps the result as JSON or its failure as a launcher error.
 */
#include "lib/status_commands.h"

#include "servidor/status.h"

namespace morvala::comandos {

Answer status_servidor(Context& ctx, const json&) {
  const auto result = morvala::status_servidor(StatusSources{
      .site = ctx.site,
      .servers = ctx.servers,
      .hosts = ctx.hosts,
      .agent = *ctx.agent,
      .masterlist = ctx.config.servidor.masterlist,
      .clock = ctx.clock,
      .threads = ctx.threads,
  });
  if (!result) return std::unexpected(erro_launcher(result.error()));
  return json(*result);
}

}  // namespace morvala::comandos
