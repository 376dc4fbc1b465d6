/*
 * Turns the page's news request into one call to the fetcher, fed with the configured addresses,
 * the launcher's user agent and the context's agent, and wraps a failure as a launcher error.
 */
#include "lib/news_commands.h"

#include "noticias/news.h"
#include "site/site_client.h"

namespace morvala::comandos {

Answer noticias(Context& ctx, const json&) {
  const auto itens = morvala::noticias(*ctx.agent, NewsSource{
                                                       .url = ctx.config.noticias.url,
                                                       .site_url = ctx.config.site.url,
                                                       .user_agent = launcher_user_agent(),
                                                   });
  if (!itens) return std::unexpected(erro_launcher(itens.error()));
  return json(*itens);
}

}  // namespace morvala::comandos
