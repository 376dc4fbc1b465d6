/*
 * Calls situacao and trocar_conta against a loopback site and checks three sides of them: the
 * answer for the page, what the launcher keeps in its state and files, and the requests the site
 * recorded. Tables of cases put the expected outcome beside the input, and the loops below each
 * table set up a launcher, make the call and compare. The servers, queue and key that one command
 * leaves behind decide what the next request looks like, so the setup before each call matters.
 */
#include "lib/situation_commands.h"

#include <gtest/gtest.h>

#include "site_stand_in.h"
#include "test_context.h"

namespace morvala {
namespace {

using test::Reply;
using test::SiteStandIn;
using test::TestContext;

// A launcher context whose site is `site`.
std::unique_ptr<TestContext> launcher_of(SiteStandIn& site) {
  return std::make_unique<TestContext>(test::TestContextOptions{
      .configure = [url = site.url()](AppConfig& config) { config.site.url = url; }});
}

// The id doubles as the name. The order of the members matters, since some checks compare
// serialised text.
json entry(const std::string& id, const std::string& host, int porta, bool teste) {
  return json{{"id", id}, {"nome", id}, {"host", host}, {"porta", porta}, {"teste", teste}};
}

// The site's host is 127.0.0.1, so the servers it may name end in ".127.0.0.1".
const json kPrincipal = entry("principal", "jogo.127.0.0.1", 27014, false);
const json kTeste = entry("teste-1", "teste.127.0.0.1", 27015, true);

TEST(Situacao, RewritesServersAndQueueAndPassesEverythingElse) {
  SiteStandIn site;
  // The configuration's own server, while the site has sent no list.
  const json padrao = json::array({{{"id", "principal"},
                                    {"nome", "Morvala"},
                                    {"host", "jogo.morvala.com.br"},
                                    {"porta", 27014},
                                    {"teste", false}}});
  struct Case {
    const char* name;
    json answer;           // what /api/launcher/eu answers
    json servidores;       // the result's `servidores`
    std::string servidor;  // the result's `servidor`
    json fila;             // the result's `fila`
    std::optional<std::string> ticket;
    std::string estado;
  };
  // The rows that expect padrao send no usable server list. A null fila is expected even where the
  // site left the member out, because the command writes all three members regardless.
  const Case cases[] = {
      {"no servidores: the launcher's own list",
       {{"conta", {{"usuario", "u"}}}, {"fila", {{"estado", "fora"}}}},
       padrao,
       "principal",
       {{"estado", "fora"}},
       std::nullopt,
       "fora"},
      {"empty servidores",
       {{"servidores", json::array()}, {"servidor", "x"}},
       padrao,
       "principal",
       nullptr,
       std::nullopt,
       ""},
      {"no readable entry",
       {{"servidores",
         {{{"id", "Principal"}, {"host", "jogo.127.0.0.1"}, {"porta", 1}},
          {{"id", "outro"}, {"host", "1.2.3.4"}, {"porta", 1}}}},
        {"servidor", "outro"}},
       padrao,
       "principal",
       nullptr,
       std::nullopt,
       ""},
      {"servers not an array",
       {{"servidores", "principal"}},
       padrao,
       "principal",
       nullptr,
       std::nullopt,
       ""},
      {"readable servers, named choice",
       {{"servidores", {kPrincipal, kTeste, "lixo"}}, {"servidor", "teste-1"}},
       json::array({kPrincipal, kTeste}),
       "teste-1",
       nullptr,
       std::nullopt,
       ""},
      {"a choice not listed: the first",
       {{"servidores", {kTeste, kPrincipal}}, {"servidor", "sumiu"}},
       json::array({kTeste, kPrincipal}),
       "teste-1",
       nullptr,
       std::nullopt,
       ""},
      {"ticket and link taken out of fila",
       {{"fila", {{"estado", "reservada"}, {"ingresso", "T-7"}, {"link", "arcanemp://x"}}}},
       padrao,
       "principal",
       {{"estado", "reservada"}},
       "T-7",
       "reservada"},
      {"fila without estado",
       {{"fila", {{"posicao", 2}, {"ingresso", "T-8"}}}},
       padrao,
       "principal",
       {{"posicao", 2}},
       "T-8",
       ""},
      {"fila null", {{"fila", nullptr}}, padrao, "principal", nullptr, std::nullopt, ""},
      {"null answer", nullptr, padrao, "principal", nullptr, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new launcher for each case keeps a server list or ticket from an earlier row out of the
    // next one. The site is shared, so its records are cleared instead.
    auto host = launcher_of(site);
    ASSERT_TRUE((*host)->keys.save(site.issue_key()));
    site.server().clear_records();
    site.server().on("GET", "/api/launcher/eu", Reply::json(200, c.answer.dump()));
    const Answer answer = host->call("situacao");
    ASSERT_TRUE(answer) << answer.error().mensagem;

    // The members are set in the order the command sets them: one that the site left out is added
    // at the end, and the text comparison below would notice another order.
    json expected = c.answer.is_null() ? json::object() : c.answer;
    expected["fila"] = c.fila;
    expected["servidores"] = c.servidores;
    expected["servidor"] = c.servidor;
    EXPECT_EQ(answer->dump(), expected.dump());  // members in the site's order
    EXPECT_EQ((*host)->state.ingresso.get(), c.ticket);
    EXPECT_EQ((*host)->state.estado_fila.get(), c.estado);
    // The whole text is searched, so a ticket or link left under another member fails the case
    // too.
    EXPECT_EQ(answer->dump().find("ingresso"), std::string::npos);
    EXPECT_EQ(answer->dump().find("link"), std::string::npos);

    const auto seen = site.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api/launcher/eu");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + (*host)->keys.load().value());
  }
}

TEST(Situacao, AskedForTheChosenServerAndTheListIsKept) {
  SiteStandIn site;
  auto host = launcher_of(site);
  ASSERT_TRUE((*host)->keys.save(site.issue_key()));
  site.set_situation_servers(json::array({kPrincipal, kTeste}), "teste-1");
  site.set_queue_state(json{{"estado", "aguardando"}, {"posicao", 2}}, "teste-1");
  ASSERT_TRUE(host->call("situacao"));
  // The first answer names teste-1 as the chosen server, and the second request then asks for it
  // in its query. The queue state was set under teste-1, so its position 2 appearing here shows
  // that the choice took effect.
  const Answer again = host->call("situacao");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["fila"], (json{{"estado", "aguardando"}, {"posicao", 2}}));
  const auto seen = site.server().requests_to("/api/launcher/eu");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/api/launcher/eu");
  EXPECT_EQ(seen[1].target, "/api/launcher/eu?servidor=teste-1");
  // The choice is stored as bare text and the list as JSON, both in the launcher's data folder.
  EXPECT_EQ(test::read_file((*host)->data_folder / "servidor.txt"), "teste-1");
  EXPECT_EQ(test::read_file((*host)->data_folder / "servidores.json"),
            json::array({kPrincipal, kTeste}).dump());
}

TEST(Situacao, ErrorsAndAnswersOutsideTheContract) {
  // Valid JSON that is not an object ends in this error. Its status is 0 although the site sent
  // 200, because the launcher and not the site rejects the answer.
  const CommandError resposta{
      0, "resposta",
      "O site respondeu algo que o launcher não entendeu. Tente de novo em alguns minutos."};
  enum class Key { none, valid, revoked };
  struct Case {
    const char* name;
    Key key;
    std::optional<Reply> reply;  // nothing: the stand-in's own answer
    CommandError error;
    bool key_kept;
    // Requests expected at the site; 0 shows that a missing key is caught before anything is sent.
    std::size_t sent;
  } const cases[] = {
      {"no key: nothing sent",
       Key::none,
       std::nullopt,
       {401, "nao_autenticado", "Entre com o Discord pelo launcher."},
       false,
       0},
      {"key refused: erased",
       Key::revoked,
       std::nullopt,
       {401, "nao_autenticado", "Sua sessão no launcher acabou. Entre de novo."},
       false,
       1},
      {"an array", Key::valid, Reply::json(200, R"([{"fila":{"estado":"fora"}}])"), resposta, true,
       1},
      {"a text", Key::valid, Reply::json(200, R"("situacao")"), resposta, true, 1},
      {"a number", Key::valid, Reply::json(200, "42"), resposta, true, 1},
      {"site error",
       Key::valid,
       Reply::json(503, R"({"codigo":"manutencao","erro":"Volte logo."})"),
       {503, "manutencao", "Volte logo."},
       true,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiteStandIn site;
    auto host = launcher_of(site);
    if (c.key != Key::none) {
      const std::string key = c.key == Key::valid ? site.issue_key() : "chave-revogada";
      ASSERT_TRUE((*host)->keys.save(key));
    }
    if (c.reply) site.server().on("GET", "/api/launcher/eu", *c.reply);
    const Answer answer = host->call("situacao");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    // Of these failures only the refused key erases it: the 503 and the unreadable answers leave
    // the session usable. In the row without a key there was nothing to keep.
    EXPECT_EQ((*host)->keys.load().has_value(), c.key_kept);
    EXPECT_EQ(site.server().requests().size(), c.sent);
  }
}

// The sign-out has to finish on this computer whatever the site does, so every row ends in the
// same empty state and the rows differ in what is sent. With a key, aguardando gives two requests
// and reservada one; without a key there are none.
TEST(TrocarConta, LeavesOnlyWhileWaitingSignsOutAndForgetsEvenOffline) {
  struct Case {
    const char* name;
    const char* estado;
    bool signed_in;
    bool site_up;
    std::vector<std::string> sent;  // paths, in order
  } const cases[] = {
      {"waiting in line", "aguardando", true, true, {"/api/fila/sair", "/api/launcher/sair"}},
      {"slot reserved", "reservada", true, true, {"/api/launcher/sair"}},
      {"out of the queue", "fora", true, true, {"/api/launcher/sair"}},
      {"nothing seen yet", "", true, true, {"/api/launcher/sair"}},
      {"no key: nothing sent", "aguardando", false, true, {}},
      {"site errors ignored", "aguardando", true, false, {"/api/fila/sair", "/api/launcher/sair"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiteStandIn site;
    auto host = launcher_of(site);
    (*host)->servers.aplicar_lista_do_site(json::array({kPrincipal, kTeste}), "teste-1");
    // Kept apart because the command erases the stored key, and the header check at the end still
    // needs its value.
    std::string key;
    if (c.signed_in) {
      key = site.issue_key();
      ASSERT_TRUE((*host)->keys.save(key));
    }
    // The first call loses its connection and the second gets a 500, yet both paths are still
    // expected: a failed leave must not stop the sign-out.
    if (!c.site_up) {
      site.server().on("POST", "/api/fila/sair", Reply{.action = Reply::Action::close});
      site.server().on("POST", "/api/launcher/sair", Reply::json(500, "{}"));
    }
    LauncherState& state = (*host)->state;
    state.estado_fila.set(c.estado);
    state.ingresso.set("T-1");
    const auto generation = state.geracao_fila.load();

    EXPECT_EQ(host->call("trocar_conta"), json(nullptr));
    EXPECT_EQ(state.geracao_fila.load(), generation + 1);
    EXPECT_EQ(state.estado_fila.get(), "");
    EXPECT_EQ(state.ingresso.get(), std::nullopt);
    EXPECT_EQ((*host)->keys.load(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists((*host)->keys.file()));

    const auto seen = site.server().requests();
    // An ASSERT, because the loop indexes c.sent by the position of each request seen.
    ASSERT_EQ(seen.size(), c.sent.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(c.sent[i]);
      EXPECT_EQ(seen[i].method, "POST");
      EXPECT_EQ(seen[i].path(), c.sent[i]);
      // Only the queue call is scoped to the chosen server.
      EXPECT_EQ(seen[i].query(), c.sent[i] == "/api/fila/sair" ? "servidor=teste-1" : "");
      // The queue call passes no body and the sign-out an empty object, but both POSTs reach the
      // site as {}.
      EXPECT_EQ(seen[i].body, "{}");
      EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
      EXPECT_EQ(seen[i].header("Authorization"), "Bearer " + key);
    }
    if (c.signed_in && c.site_up) {
      EXPECT_FALSE(site.key_valid(key));  // revoked by the site
    }
  }
}

}  // namespace
}  // namespace morvala
