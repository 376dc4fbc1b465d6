#include "fila/queue_state.h"

#include <gtest/gtest.h>

#include "site_stand_in.h"
#include "site_test_support.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::Reply;

TEST(QueueState, SanitizeKeepsTheTicketNativeAndRecordsTheWord) {
  struct Case {
    const char* name;
    json in;
    json out;
    // A ticket held beforehand lets a case tell replaced, dropped and untouched apart: T1 becomes
    // T2, nothing, or stays T1.
    std::optional<std::string> ticket_before;
    std::string estado_before;
    std::optional<std::string> ticket_after;
    std::string estado_after;
  };
  // In the waiting case neither ticket survives: T3 is taken out of the value, and "aguardando"
  // then leaves none kept, T1 included. Without a text `estado` that drop does not happen, so T4
  // stays and the old word remains.
  const Case cases[] = {
      {"reserved slot keeps its ticket",
       {{"estado", "reservada"}, {"ingresso", "T1"}, {"link", "arcanemp://x"}, {"outro", 1}},
       {{"estado", "reservada"}, {"outro", 1}},
       std::nullopt,
       "",
       "T1",
       "reservada"},
      {"reconnection keeps the ticket too",
       {{"estado", "reconexao"}, {"ingresso", "T2"}},
       {{"estado", "reconexao"}},
       "T1",
       "reservada",
       "T2",
       "reconexao"},
      {"waiting drops the ticket even when it carries one",
       {{"estado", "aguardando"}, {"posicao", 3}, {"ingresso", "T3"}},
       {{"estado", "aguardando"}, {"posicao", 3}},
       "T1",
       "reservada",
       std::nullopt,
       "aguardando"},
      {"no estado: only a ticket in it is stored",
       {{"ingresso", "T4"}, {"link", nullptr}},
       json::object(),
       "T1",
       "reservada",
       "T4",
       "reservada"},
      {"estado not a text changes nothing",
       {{"estado", 3}},
       {{"estado", 3}},
       "T1",
       "aguardando",
       "T1",
       "aguardando"},
      {"ticket not a text is dropped from the state, kept ticket stays",
       {{"estado", "reservada"}, {"ingresso", 42}},
       {{"estado", "reservada"}},
       "T1",
       "",
       "T1",
       "reservada"},
      {"not an object", json::array({1, 2}), json::array({1, 2}), "T1", "fora", "T1", "fora"},
      {"null", nullptr, nullptr, std::nullopt, "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherState state;
    state.ingresso.set(c.ticket_before);
    state.estado_fila.set(c.estado_before);
    // Comparing the dumped text catches any member left behind, and shows that arrays and null
    // come back as they were.
    EXPECT_EQ(sanitize_queue_state(c.in, state).dump(), c.out.dump());
    EXPECT_EQ(state.ingresso.get(), c.ticket_after);
    EXPECT_EQ(state.estado_fila.get(), c.estado_after);
  }
}

TEST(QueueState, EstadoFromSiteReadsOnlyAWellFormedState) {
  test::TempFolder folder;
  KeyStore keys(folder.path(), test::clear_protection());
  test::SiteStandIn site;
  SiteClient client(site.url(), test::agent(), keys);
  ServerListState servers({.folder = folder / "Morvala",
                           .padrao = {"principal", "M", "jogo.morvala.com.br", 1, false},
                           .host_suffix = ".morvala.com.br"});
  EXPECT_EQ(queue_estado_from_site(client, servers), std::nullopt);  // no key: nothing sent
  EXPECT_TRUE(site.server().requests_to("/api/fila").empty());

  // Saved only now because the calls above need an empty key store. No reply in the table is a
  // 401, so this one key lasts to the end of the test.
  ASSERT_TRUE(keys.save(site.issue_key()));
  struct Case {
    const char* name;
    Reply reply;
    // A site error, an unreadable body and a wrong shape all give nothing, so a caller cannot tell
    // them apart.
    std::optional<std::string> estado;
  } const cases[] = {
      {"conectado", Reply::json(200, R"({"fila":{"estado":"conectado"}})"), "conectado"},
      {"no fila", Reply::json(200, R"({"outra":1})"), std::nullopt},
      {"fila not an object", Reply::json(200, R"({"fila":"x"})"), std::nullopt},
      {"estado not a text", Reply::json(200, R"({"fila":{"estado":1}})"), std::nullopt},
      {"site error", Reply::json(500, "{}"), std::nullopt},
      {"not JSON", Reply{.body = "<html>"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each turn registers the same path again and counts on the newest reply being the one served.
    site.server().on("GET", "/api/fila", c.reply);
    EXPECT_EQ(queue_estado_from_site(client, servers), c.estado);
  }
  // Changes the chosen server after the table, so the next request has to carry the `servidor`
  // query. Its result is ignored, since only the request matters here.
  servers.aplicar_lista_do_site(
      json::array({{{"id", "principal"}, {"host", "jogo.morvala.com.br"}, {"porta", 1}},
                   {{"id", "teste-1"}, {"host", "t.morvala.com.br"}, {"porta", 2}}}),
      "teste-1");
  (void)queue_estado_from_site(client, servers);
  const auto seen = site.server().requests_to("/api/fila");
  // The records still hold the table's requests, so the last one is the call just made.
  EXPECT_EQ(seen.back().target, "/api/fila?servidor=teste-1");
  EXPECT_EQ(seen.back().header("Authorization"), "Bearer " + keys.load().value());
}

}  // namespace
}  // namespace morvala
