#include "fila/queue_operations.h"

#include <gtest/gtest.h>

#include <future>

#include "site_stand_in.h"
#include "site_test_support.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::Reply;

// The first entry has the id, host and port of the fixture's `padrao`; the second exists so that a
// chosen server other than the main one shows up in the request query. Both hosts end in the
// fixture's `host_suffix`.
const json kDoisServidores =
    json::array({{{"id", "principal"}, {"host", "jogo.morvala.com.br"}, {"porta", 1}},
                 {{"id", "teste-1"}, {"host", "t.morvala.com.br"}, {"porta", 2}}});

// One player's launcher pieces against a stand-in site.
struct Queue : ::testing::Test {
  // Declaration order matters: `keys` is built from `folder`, and `client` from the URL of `site`
  // and from `keys`, so each must come after what it uses.
  test::TempFolder folder;
  KeyStore keys{folder.path(), test::clear_protection()};
  // Held by pointer so that a test can destroy the site early while the client and the rest of the
  // fixture live on.
  std::unique_ptr<test::SiteStandIn> site = std::make_unique<test::SiteStandIn>();
  SiteClient client{site->url(), test::agent(), keys};
  ServerListState servers{{.folder = folder / "Morvala",
                           .padrao = {"principal", "M", "jogo.morvala.com.br", 1, false},
                           .host_suffix = ".morvala.com.br"}};
  LauncherState state;
  test::TestClock clock;

  // A failed ASSERT leaves only this helper, so the calling test is marked as failed but keeps
  // running.
  void sign_in() { ASSERT_TRUE(keys.save(site->issue_key())); }
  // Reads the key at the time of the call, so it follows the latest `sign_in`.
  std::string authorization() { return "Bearer " + keys.load().value_or(""); }
};

TEST_F(Queue, JoinAndLeaveSendTheScopedSignedCallAndSanitiseTheAnswer) {
  sign_in();
  using Operation =
      std::expected<json, CommandError> (*)(SiteClient&, ServerListState&, LauncherState&);
  struct Case {
    const char* name;
    Operation operation;
    const char* path;
    const char* servidor;                    // chosen server
    std::optional<std::string> site_answer;  // nothing: the stand-in's own answer
    json result;
    std::optional<std::string> ticket;
    std::string estado;
  } const cases[] = {
      {"join",
       entrar_na_fila,
       "/api/fila/entrar",
       "principal",
       std::nullopt,
       {{"estado", "aguardando"}, {"posicao", 3}},
       std::nullopt,
       "aguardando"},
      {"join on a test server",
       entrar_na_fila,
       "/api/fila/entrar",
       "teste-1",
       std::nullopt,
       {{"estado", "aguardando"}, {"posicao", 3}},
       std::nullopt,
       "aguardando"},
      {"leave",
       sair_da_fila,
       "/api/fila/sair",
       "principal",
       std::nullopt,
       {{"estado", "fora"}},
       std::nullopt,
       "fora"},
      {"leave on a test server",
       sair_da_fila,
       "/api/fila/sair",
       "teste-1",
       std::nullopt,
       {{"estado", "fora"}},
       std::nullopt,
       "fora"},
      {"a reserved slot: ticket kept, ticket and link never returned",
       entrar_na_fila,
       "/api/fila/entrar",
       "principal",
       R"({"fila":{"estado":"reservada","ingresso":"T-1","link":"arcanemp://x","extra":[1]},"o":1})",
       {{"estado", "reservada"}, {"extra", {1}}},
       "T-1",
       "reservada"},
      {"no fila", entrar_na_fila, "/api/fila/entrar", "principal", R"({"outra":1})", nullptr,
       std::nullopt, ""},
      {"answer not an object", sair_da_fila, "/api/fila/sair", "principal", R"([1,2])", nullptr,
       std::nullopt, ""},
      {"fila null", sair_da_fila, "/api/fila/sair", "principal", R"({"fila":null})", nullptr,
       std::nullopt, ""},
      {"fila without estado: only the ticket is taken", sair_da_fila, "/api/fila/sair", "principal",
       R"({"fila":{"ingresso":"T-2","link":{}}})", json::object(), "T-2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Choosing the server and clearing the ticket and the word first means that whatever is found
    // afterwards came from this case's answer.
    servers.aplicar_lista_do_site(kDoisServidores, c.servidor);
    state.ingresso.set(std::nullopt);
    state.estado_fila.set("");
    site->server().clear_records();
    if (c.site_answer) {
      site->server().on("POST", c.path, Reply::json(200, *c.site_answer));
    }
    const auto result = c.operation(client, servers, state);
    ASSERT_TRUE(result) << result.error().mensagem;
    // Compared as text, so JSON null matches only "null". In the reserved case `ingresso` and
    // `link` go, `extra` stays, and `o` vanishes because it sits outside `fila`.
    EXPECT_EQ(result->dump(), c.result.dump());
    EXPECT_EQ(state.ingresso.get(), c.ticket);
    EXPECT_EQ(state.estado_fila.get(), c.estado);

    const auto seen = site->server().requests();
    // Must stop the case here, since the checks below index `seen[0]`.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path(), c.path);
    // The main server is called with no query at all; "teste-1" gives "servidor=teste-1".
    EXPECT_EQ(seen[0].query(),
              std::string(c.servidor) == "principal" ? "" : std::string("servidor=") + c.servidor);
    EXPECT_EQ(seen[0].body, "{}");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), authorization());
  }
}

TEST_F(Queue, JoinAndLeavePassTheSiteErrorsThrough) {
  struct Case {
    const char* name;
    bool signed_in;
    std::optional<Reply> reply;
    // Expected status, code and message. An unreadable body gives status 0, not an HTTP status,
    // and leaves the key in place.
    CommandError error;
    bool key_kept;
    std::size_t sent;
  } const cases[] = {
      {"no key: nothing sent",
       false,
       std::nullopt,
       {401, "nao_autenticado", "Entre com o Discord pelo launcher."},
       false,
       0},
      {"refused with the site's code",
       true,
       Reply::json(403, R"({"codigo":"sem_acesso","erro":"Sem acesso."})"),
       {403, "sem_acesso", "Sem acesso."},
       true,
       1},
      {"key refused: erased",
       true,
       Reply::json(401, R"({"codigo":"nao_autenticado","erro":"Acabou."})"),
       {401, "nao_autenticado", "Acabou."},
       false,
       1},
      {"unreadable",
       true,
       Reply{.body = "<html>"},
       {0, "resposta",
        "O site respondeu algo que o launcher não entendeu. Tente de novo em alguns minutos."},
       true,
       1},
  };
  for (const auto* path : {"/api/fila/entrar", "/api/fila/sair"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path) + ": " + c.name);
      // An earlier case may have left a key behind; erasing it first gives the no-key case a true
      // start and the others a newly issued key.
      keys.erase();
      if (c.signed_in) sign_in();
      site->server().clear_records();
      if (c.reply) site->server().on("POST", path, *c.reply);
      // Seeded with a known word so the last check can show that an error leaves the recorded
      // state untouched.
      state.estado_fila.set("fora");
      const auto result = std::string(path) == "/api/fila/entrar"
                              ? entrar_na_fila(client, servers, state)
                              : sair_da_fila(client, servers, state);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(keys.load().has_value(), c.key_kept);
      // Tells apart the two 401 results: with no key the client answers by itself and 0 requests
      // arrive, while a refused key takes 1.
      EXPECT_EQ(site->server().requests_to(path).size(), c.sent);
      EXPECT_EQ(state.estado_fila.get(), "fora");
    }
  }
}

TEST_F(Queue, ExitLeavesOnlyWhileWaitingInLine) {
  sign_in();
  servers.aplicar_lista_do_site(kDoisServidores, "teste-1");
  for (const char* estado :
       {"aguardando", "reservada", "reconexao", "conectado", "fora", "jogo", ""}) {
    SCOPED_TRACE(estado);
    site->server().clear_records();
    state.estado_fila.set(estado);
    // One set per turn: it joins its thread at the end of the turn, so no request can spill into
    // the next turn's records.
    ThreadSet threads;
    // The clock's list of sleeps grows across turns, so each turn compares against the count it
    // started with.
    const std::size_t sleeps = clock.sleeps().size();
    leave_queue_on_exit(client, servers, state, threads, clock);
    const auto seen = site->server().requests();
    if (std::string(estado) == "aguardando") {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].method, "POST");
      EXPECT_EQ(seen[0].target, "/api/fila/sair?servidor=teste-1");
      EXPECT_EQ(seen[0].body, "{}");
      EXPECT_EQ(seen[0].header("Authorization"), authorization());
      // The answer came within the wait: the exit went on without the clock moving.
      ASSERT_EQ(clock.sleeps().size(), sleeps + 1);
      EXPECT_EQ(clock.sleeps().back(), 3s);
    } else {
      EXPECT_TRUE(seen.empty());
      // For the other words the call returns without even starting a wait.
      EXPECT_EQ(clock.sleeps().size(), sleeps);
    }
  }
}

TEST_F(Queue, ExitWaitsAtMostThreeSecondsForASiteThatNeverAnswers) {
  sign_in();
  site->server().on("POST", "/api/fila/sair", Reply{.action = Reply::Action::hang});
  state.estado_fila.set("aguardando");
  ThreadSet threads;
  // The call blocks, so it runs on its own thread while the test moves the clock; a deferred
  // launch would never reach the sleep awaited below. Declared after `threads`, the future is
  // destroyed first, and its destructor waits for the call that uses them.
  auto leaving = std::async(std::launch::async,
                            [&] { leave_queue_on_exit(client, servers, state, threads, clock); });
  // Time may be advanced only once the call is known to be sleeping, or the step could come before
  // the wait began.
  ASSERT_EQ(clock.wait_for_sleep(1), 3s);
  // Makes sure the request has reached the site, so that what runs out is the wait for an answer.
  ASSERT_TRUE(site->server().wait_for(
      [&] { return site->server().requests_to("/api/fila/sair").size() == 1; }));
  // A poll that does not block: with the clock still at its start, the call must not have
  // returned.
  EXPECT_EQ(leaving.wait_for(0s), std::future_status::timeout);
  clock.advance(3s);
  // The 10 seconds are real time, a ceiling for the woken thread to finish.
  ASSERT_EQ(leaving.wait_for(10s), std::future_status::ready);
  // The request is left running; it ends when the site goes away.
  EXPECT_EQ(threads.running(), 1u);
  // Needed before the test ends: `threads` is a local and joins the hung request on destruction,
  // which comes before the fixture would destroy the site.
  site.reset();
}

}  // namespace
}  // namespace morvala
