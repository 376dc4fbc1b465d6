// `noticias` as the page calls it: the feed on a loopback host named by the configuration.
#include "lib/news_commands.h"

#include <gtest/gtest.h>

#include "test_context.h"
#include "test_server.h"

namespace morvala {
namespace {

using test::Reply;
using test::TestContext;
using test::TestServer;

// The host comes before the context because members are built in declaration order and the
// configure callback asks it for its address. The callback holds this, so a Feed has to stay where
// it was built.
struct Feed {
  TestServer host;
  TestContext ctx{{.configure = [this](AppConfig& config) {
    config.noticias.url = host.url() + "/v0/noticias.json";
  }}};
};

TEST(NoticiasCommand, AnswersTheCleanItemsWithTheLaunchersUserAgent) {
  Feed feed;
  // The item's link is built from the context's own site address, so it lies on the site that the
  // command passes as site_url.
  const std::string site = feed.ctx->config.site.url;
  feed.host.on(
      "GET", "/v0/noticias.json",
      Reply::json(200, json{{"noticias", json::array({
                                             {{"titulo", "Regras"}, {"data", "2025-01-02"}},
                                             {{"titulo", " Baile  de\ninverno "},
                                              {"resumo", "No Salão."},
                                              {"categoria", "Eventos"},
                                              {"data", "2025-03-05"},
                                              {"url", site + "/noticias/baile"}},
                                         })}}
                           .dump()));
  // The feed sends the January item first, yet the March one is expected on top. The title comes
  // back with its ends trimmed and each inner run of spaces or line breaks as one space. An absent
  // resumo becomes an empty text, while an absent categoria or url becomes null.
  EXPECT_EQ(feed.ctx.call("noticias"), json::array({
                                           {{"titulo", "Baile de inverno"},
                                            {"resumo", "No Salão."},
                                            {"data", "2025-03-05"},
                                            {"categoria", "Eventos"},
                                            {"url", site + "/noticias/baile"}},
                                           {{"titulo", "Regras"},
                                            {"resumo", ""},
                                            {"data", "2025-01-02"},
                                            {"categoria", nullptr},
                                            {"url", nullptr}},
                                       }));
  const auto requests = feed.host.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), launcher_user_agent());
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST(NoticiasCommand, FailuresAreLauncherErrors) {
  Feed feed;
  feed.host.on("GET", "/v0/noticias.json", Reply::json(500, "{}"));
  const Answer answer = feed.ctx.call("noticias");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().status, 0);
  EXPECT_EQ(answer.error().codigo, "launcher");
  EXPECT_TRUE(answer.error().mensagem.starts_with("Não deu para ler as notícias: "))
      << answer.error().mensagem;

  // A second reply for the same route replaces the first. An empty array is valid JSON but not an
  // object with a noticias member, so the failure moves from reading to parsing and gets the other
  // message.
  feed.host.on("GET", "/v0/noticias.json", Reply::json(200, "[]"));
  const Answer invalid = feed.ctx.call("noticias");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().codigo, "launcher");
  EXPECT_TRUE(invalid.error().mensagem.starts_with("JSON de notícias inválido: "))
      << invalid.error().mensagem;
}

// An address of two spaces counts as blank: the command succeeds with an empty list instead of
// reporting an error.
TEST(NoticiasCommand, SwitchedOffByABlankAddress) {
  TestContext ctx({.configure = [](AppConfig& config) { config.noticias.url = "  "; }});
  EXPECT_EQ(ctx.call("noticias"), json::array());
}

}  // namespace
}  // namespace morvala
