#include "lib/queue_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "site_stand_in.h"
#include "test_context.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::Frame;
using test::Reply;
using test::SiteStandIn;
using test::TestContext;
using test::WebSocketRecord;

std::unique_ptr<TestContext> launcher_of(SiteStandIn& site) {
  return std::make_unique<TestContext>(test::TestContextOptions{
      .configure = [url = site.url()](AppConfig& config) { config.site.url = url; }});
}

// Runs `fechar` as the page would; it never answers, the process ends instead.
void fechar(TestContext& host) {
  bool answered = false;
  run_command(*host, command_table(), "fechar", json::object(), [&](Answer) { answered = true; });
  EXPECT_FALSE(answered);
  std::lock_guard lock(host.shell.mutex);
  EXPECT_EQ(host.shell.exit_code, 0);
}

// Reads the live records again on each check of the server's wait, since connections open and
// close on other threads.
bool live(SiteStandIn& site, const std::function<bool(const std::vector<WebSocketRecord>&)>& ok) {
  return site.server().wait_for([&] { return ok(site.live()); });
}

TEST(QueueCommands, JoinAndLeaveAnswerTheSanitisedStateAndLeavingRetiresTheFollower) {
  SiteStandIn site;
  auto host = launcher_of(site);
  ASSERT_TRUE((*host)->keys.save(site.issue_key()));
  LauncherState& state = (*host)->state;

  EXPECT_EQ(host->call("entrar_na_fila"), (json{{"estado", "aguardando"}, {"posicao", 3}}));
  EXPECT_EQ(state.estado_fila.get(), "aguardando");
  EXPECT_EQ(host->call("acompanhar_fila"), json(nullptr));
  ASSERT_TRUE(site.wait_live_held(1));

  site.server().on("POST", "/api/fila/sair",
                   Reply::json(200, R"({"fila":{"estado":"fora","ingresso":"T","link":"l"}})"));
  // Read after the follower has started, because acompanhar_fila raises the counter too; the
  // difference of exactly one is then the leave alone.
  const auto generation = state.geracao_fila.load();
  EXPECT_EQ(host->call("sair_da_fila"), (json{{"estado", "fora"}}));
  EXPECT_EQ(state.geracao_fila.load(), generation + 1);
  // The site's reply held the ticket T, but after leaving it is neither passed to the page nor
  // kept.
  EXPECT_EQ(state.ingresso.get(), std::nullopt);
  ASSERT_TRUE(live(site, [](const auto& l) { return !l[0].open(); }));
  EXPECT_EQ(site.live()[0].end, WebSocketRecord::End::client_close);

  // A refusal reaches the page unchanged, and the recorded word stays as it was.
  site.server().on("POST", "/api/fila/entrar",
                   Reply::json(403, R"({"codigo":"sem_acesso","erro":"A sua matrícula mudou."})"));
  EXPECT_EQ(host->call("entrar_na_fila"),
            Answer(std::unexpected(CommandError{403, "sem_acesso", "A sua matrícula mudou."})));
  EXPECT_EQ(state.estado_fila.get(), "fora");
}

TEST(QueueCommands, FollowingWithoutAKeyEndsTheSessionAtOnce) {
  SiteStandIn site;
  auto host = launcher_of(site);
  // The command only starts the follower and answers null, so the missing key reaches the page as
  // an event rather than as this call's error.
  EXPECT_EQ(host->call("acompanhar_fila"), json(nullptr));
  ASSERT_TRUE(
      host->shell.pump([&] { return !host->shell.events_named("sessao-encerrada").empty(); }));
  EXPECT_EQ(host->shell.events_named("sessao-encerrada")[0], nullptr);
  EXPECT_TRUE(site.server().requests().empty());
}

TEST(QueueCommands, TwoFollowCallsLeaveOneConnectionAndOnlyTheSecondEmits) {
  SiteStandIn site;
  auto host = launcher_of(site);
  ASSERT_TRUE((*host)->keys.save(site.issue_key()));
  site.answer_estado(false);  // only the pushed state is emitted
  EXPECT_EQ(host->call("acompanhar_fila"), json(nullptr));
  ASSERT_TRUE(site.wait_live_held(1));
  EXPECT_EQ(host->call("acompanhar_fila"), json(nullptr));
  ASSERT_TRUE(site.wait_live_held(2));
  ASSERT_TRUE(live(site, [](const auto& l) { return !l[0].open(); }));
  EXPECT_EQ(site.live()[0].end, WebSocketRecord::End::client_close);
  EXPECT_EQ(site.live()[0].close_code, 0);
  EXPECT_EQ(site.live_open(), 1u);

  ASSERT_EQ(site.push_live(json{{"estado", "reservada"}, {"ingresso", "T-3"}, {"link", "x"}}), 1u);
  ASSERT_TRUE(host->shell.pump([&] { return !host->shell.events_named("fila").empty(); }));
  const std::vector<json> fila = {json{{"estado", "reservada"}}};
  EXPECT_EQ(host->shell.events_named("fila"), fila);
  EXPECT_EQ((*host)->state.ingresso.get(), "T-3");
  EXPECT_EQ((*host)->state.estado_fila.get(), "reservada");

  EXPECT_EQ(host->call("parar_fila"), json(nullptr));
  ASSERT_TRUE(live(site, [](const auto& l) { return !l[1].open(); }));
  EXPECT_EQ(site.live()[1].end, WebSocketRecord::End::client_close);
  const auto generation = (*host)->state.geracao_fila.load();
  EXPECT_EQ(host->call("parar_fila"), json(nullptr));  // nothing to stop: still fine
  EXPECT_EQ((*host)->state.geracao_fila.load(), generation + 1);
}

TEST(QueueCommands, ParadoDuringTheWaitEndsWithoutAnotherAttempt) {
  SiteStandIn site;
  auto host = launcher_of(site);
  ASSERT_TRUE((*host)->keys.save(site.issue_key()));
  site.refuse_live(Reply::json(503, "{}"));
  EXPECT_EQ(host->call("acompanhar_fila"), json(nullptr));
  // The read goes out at a random moment of the first 2 s (no sleep when it rounds to 0), then
  // the rest of a wait of 5 to 10 s.
  auto wait = host->clock.wait_for_sleep(1);
  ASSERT_TRUE(wait);
  if (site.server().requests_to("/api/fila").empty()) {
    EXPECT_LE(*wait, 2s);
    host->clock.advance(*wait);
    const auto rest = host->clock.wait_for_sleep(2);
    ASSERT_TRUE(rest);
    *wait += *rest;
  }
  EXPECT_GE(*wait, 5s);
  EXPECT_LE(*wait, 10s);
  const std::size_t sleeps = host->clock.sleeps().size();
  EXPECT_EQ(site.server().requests_to("/api/fila").size(), 1u);
  EXPECT_EQ(host->call("parar_fila"), json(nullptr));
  ASSERT_TRUE(host->shell.pump([&] { return (*host)->followers.running() == 0; }));
  EXPECT_EQ(site.server().requests_to(SiteStandIn::kLive).size(), 1u);
  EXPECT_EQ(site.server().requests_to("/api/fila").size(), 1u);
  EXPECT_EQ(host->clock.sleeps().size(), sleeps);
}

TEST(ExitCleanup, FecharWhileWaitingLeavesOnceAndWaitsAtMostThreeSeconds) {
  // Held by pointer so that the test can destroy the site before the launcher; as a plain local
  // declared first it would be destroyed last.
  auto site = std::make_unique<SiteStandIn>();
  auto host = launcher_of(*site);
  ASSERT_TRUE((*host)->keys.save(site->issue_key()));
  ASSERT_TRUE(host->call("entrar_na_fila"));
  ASSERT_TRUE(host->call("acompanhar_fila"));
  ASSERT_TRUE(site->wait_live_held(1));
  site->server().on("POST", "/api/fila/sair", Reply{.action = Reply::Action::hang});

  // Three seconds pass on the test clock once the request has reached the silent site.
  std::jthread clock_hand([&] {
    // Advancing before the request arrives could end the wait too early, with no leave request
    // recorded to count below.
    if (host->clock.wait_for_sleep(1) != 3s) return;
    site->server().wait_for(
        [&] { return site->server().requests_to("/api/fila/sair").size() == 1; });
    host->clock.advance(3s);
  });
  fechar(*host);
  clock_hand.join();
  EXPECT_EQ(host->clock.sleeps(), std::vector<Clock::Duration>{3s});
  const auto left = site->server().requests_to("/api/fila/sair");
  ASSERT_EQ(left.size(), 1u);
  // Closing is not signing out: the key is still in the store after the cleanup.
  EXPECT_EQ(left[0].header("Authorization"), "Bearer " + (*host)->keys.load().value());
  // The follower was stopped first.
  ASSERT_TRUE(live(*site, [](const auto& l) { return !l[0].open(); }));
  site.reset();  // the abandoned request ends with the site
}

TEST(ExitCleanup, FecharWithASlotOrOutOfTheQueueSendsNothing) {
  // None of these words is aguardando, the one that made the cleanup in the previous test call the
  // site, so the process ends without a request or a timed wait.
  for (const char* estado : {"reservada", "reconexao", "fora", "jogo", ""}) {
    SCOPED_TRACE(estado);
    SiteStandIn site;
    auto host = launcher_of(site);
    ASSERT_TRUE((*host)->keys.save(site.issue_key()));
    (*host)->state.estado_fila.set(estado);
    (*host)->state.ingresso.set("T");
    fechar(*host);
    EXPECT_TRUE(site.server().requests().empty());
    EXPECT_TRUE(host->clock.sleeps().empty());
    EXPECT_EQ((*host)->state.ingresso.get(), "T");  // a reserved slot is kept
  }
}

}  // namespace
}  // namespace morvala
