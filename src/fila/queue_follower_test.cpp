#include "fila/queue_follower.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "fila/queue_state.h"
#include "site_stand_in.h"
#include "site_test_support.h"
#include "tcp_peer.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::Frame;
using test::Reply;
using test::WebSocketRecord;

const TlsTrust kTrust{std::string(test::test_ca_pem())};

// The test clock, counting how often the follower reads the time: a connected follower reads it
// once per poll that found nothing, which lets a test wait for polls instead of for time.
class PollClock final : public Clock {
 public:
  test::TestClock& inner;
  explicit PollClock(test::TestClock& clock) : inner(clock) {}

  std::chrono::steady_clock::time_point now() const override {
    {
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    changed_.notify_all();
    return inner.now();
  }
  std::chrono::system_clock::time_point wall() const override { return inner.wall(); }
  bool sleep_for(Duration duration, std::stop_token stop) override {
    return inner.sleep_for(duration, stop);
  }

  std::size_t reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Waits until the time has been read `more` times after this call.
  bool wait_reads(std::size_t more) {
    std::unique_lock lock(mutex_);
    const std::size_t target = reads_ + more;
    return changed_.wait_for(lock, 10s, [&] { return reads_ >= target; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::size_t reads_ = 0;
};

// One follower against a stand-in site, its reports recorded.
struct Follower : ::testing::Test {
  test::TempFolder folder;
  KeyStore keys{folder.path(), test::clear_protection()};
  test::SiteStandIn site;
  ServerListState servers{{.folder = folder / "Morvala",
                           .padrao = {"principal", "M", "jogo.morvala.com.br", 1, false},
                           .host_suffix = ".morvala.com.br"}};
  LauncherState state;
  test::TestClock test_clock;
  PollClock clock{test_clock};

  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::optional<json>> reports;  // guarded by mutex
  std::optional<std::jthread> thread;
  std::atomic<bool> ended{false};

  void sign_in() { ASSERT_TRUE(keys.save(site.issue_key())); }

  void start(const std::string& site_url) {
    client = std::make_unique<SiteClient>(site_url, test::agent(), keys);
    const std::uint64_t geracao = ++state.geracao_fila;
    QueueFollower follower{.site = *client,
                           .servers = servers,
                           .state = state,
                           .clock = clock,
                           .trust = kTrust,
                           .report =
                               [this](std::optional<json> s) {
                                 {
                                   std::lock_guard lock(mutex);
                                   reports.push_back(std::move(s));
                                 }
                                 reported.notify_all();
                               },
                           .geracao = geracao};
    thread.emplace([this, follower](std::stop_token stop) {
      follow_queue(follower, stop);
      ended = true;
      reported.notify_all();
    });
  }
  void start() { start(site.url()); }

  bool wait_reports(std::size_t count) {
    std::unique_lock lock(mutex);
    return reported.wait_for(lock, 10s, [&] { return reports.size() >= count; });
  }
  bool wait_end() {
    std::unique_lock lock(mutex);
    return reported.wait_for(lock, 10s, [&] { return ended.load(); });
  }
  std::vector<std::optional<json>> seen() {
    std::lock_guard lock(mutex);
    return reports;
  }
  bool wait_live(std::function<bool(const std::vector<WebSocketRecord>&)> condition) {
    return site.server().wait_for([&] { return condition(site.live()); });
  }
  // Waits until connection number `n` is up and its follower polls it (so it has taken the time
  // the connection opened at).
  bool connected(std::size_t n) {
    return wait_live([n](const auto& live) { return live.size() == n && live.back().open(); }) &&
           clock.wait_reads(2);
  }
  std::size_t upgrades() { return site.server().requests_to(test::SiteStandIn::kLive).size(); }
  std::size_t reads() { return site.server().requests_to("/api/fila").size(); }

  ~Follower() override {
    ++state.geracao_fila;
    if (thread) thread->request_stop();
    thread.reset();
  }

  std::unique_ptr<SiteClient> client;
};

TEST(LiveChannel, AddressIsTheSitesOwnOverWssScopedToTheChosenServer) {
  test::TempFolder folder;
  ServerListState servers{{.folder = folder / "Morvala",
                           .padrao = {"principal", "M", "jogo.morvala.com.br", 1, false},
                           .host_suffix = ".morvala.com.br"}};
  struct Case {
    const char* site;
    const char* chosen;
    const char* url;
  } const cases[] = {
      {"https://morvala.com.br", "principal", "wss://morvala.com.br/api/fila/ao-vivo"},
      {"https://127.0.0.1:8443", "principal", "wss://127.0.0.1:8443/api/fila/ao-vivo"},
      {"https://morvala.com.br", "teste-1",
       "wss://morvala.com.br/api/fila/ao-vivo?servidor=teste-1"},
      {"https://https://morvala.com.br", "principal", "wss://morvala.com.br/api/fila/ao-vivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    servers.aplicar_lista_do_site(
        json::array({{{"id", "principal"}, {"host", "jogo.morvala.com.br"}, {"porta", 1}},
                     {{"id", "teste-1"}, {"host", "t.morvala.com.br"}, {"porta", 2}}}),
        c.chosen);
    EXPECT_EQ(live_channel_url(c.site, servers), c.url);
  }
}

TEST(LiveChannel, ReportsBecomeSanitisedFilaEventsAndAnEndedSession) {
  LauncherState state;
  std::vector<std::pair<std::string, json>> events;
  const QueueReport report = queue_events(
      state,
      [&](const std::string& event, const json& payload) { events.emplace_back(event, payload); });
  report(json{{"estado", "reservada"}, {"posicao", 0}, {"ingresso", "T"}, {"link", "arcanemp://"}});
  report(std::nullopt);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "fila");
  EXPECT_EQ(events[0].second.dump(), R"({"estado":"reservada","posicao":0})");
  EXPECT_EQ(events[1].first, "sessao-encerrada");
  EXPECT_EQ(events[1].second, nullptr);
  EXPECT_EQ(state.ingresso.get(), "T");
  EXPECT_EQ(state.estado_fila.get(), "reservada");
}

TEST_F(Follower, HandshakeIsSignedAndScopedAndPushedStatesAreReportedOddFramesIgnored) {
  sign_in();
  servers.aplicar_lista_do_site(
      json::array({{{"id", "principal"}, {"host", "jogo.morvala.com.br"}, {"porta", 1}},
                   {{"id", "teste-1"}, {"host", "t.morvala.com.br"}, {"porta", 2}}}),
      "teste-1");
  start();
  ASSERT_TRUE(wait_live([](const auto& live) { return live.size() == 1; }));
  const auto handshake = site.live()[0].handshake;
  EXPECT_EQ(handshake.target, "/api/fila/ao-vivo?servidor=teste-1");
  EXPECT_EQ(handshake.header("Authorization"), "Bearer " + keys.load().value());
  EXPECT_EQ(handshake.header("User-Agent"), launcher_user_agent());
  EXPECT_EQ(handshake.header("Upgrade"), "websocket");
  EXPECT_EQ(handshake.header("Sec-WebSocket-Version"), "13");

  site.push_live_frame(Frame{"isto não é JSON"});
  site.push_live_frame(Frame{R"({"posicao":2})"});
  site.push_live_frame(Frame{R"(["estado"])"});
  site.push_live_frame(Frame{R"("estado")"});
  site.push_live_frame(Frame{R"({"estado":"aguardando","posicao":1})", true});
  site.push_live(json{{"estado", "aguardando"}, {"posicao", 3}});
  site.push_live(json{{"estado", "reservada"}, {"ingresso", "T-9"}, {"link", "x"}});
  site.push_live_frame(Frame{R"({"estado":null})"});
  ASSERT_TRUE(wait_reports(3));
  const auto got = seen();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]->dump(), R"({"estado":"aguardando","posicao":3})");
  // The follower reports what the site sent; the report of acompanhar_fila sanitises it.
  EXPECT_EQ(got[1]->dump(), R"({"estado":"reservada","ingresso":"T-9","link":"x"})");
  EXPECT_EQ(got[2]->dump(), R"({"estado":null})");
  EXPECT_EQ(site.live_open(), 1u);
  EXPECT_EQ(reads(), 0u);
}

// A queue state over a megabyte: a list of 34,000 players, the shape a long queue takes.
json long_queue_state(const std::string& estado) {
  json players = json::array();
  for (int i = 0; i < 34000; ++i) {
    players.push_back(json{{"nome", "jogador-" + std::to_string(i)}, {"posicao", i + 1}});
  }
  return json{{"estado", estado}, {"posicao", 34001}, {"jogadores", std::move(players)}};
}

TEST_F(Follower, AStateOfOverAMegabyteIsReportedWholeAndPromptlyOnTheSameConnection) {
  // Built and written out beforehand: unoptimised, that alone takes a while.
  const json pushed = long_queue_state("aguardando");
  const std::string first = pushed.dump();
  const std::string second = long_queue_state("reservada").dump();
  ASSERT_GT(first.size(), std::size_t{1} << 20);
  sign_in();
  start();
  ASSERT_TRUE(connected(1));

  const auto sent = std::chrono::steady_clock::now();
  site.push_live_frame(Frame{first});
  ASSERT_TRUE(wait_reports(1));
  // Loopback and the parse take a fraction of a second even on a loaded machine; a parse that
  // grows with the square of the list's length takes a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 8s);
  const auto got = seen();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == pushed);  // not EXPECT_EQ, which would print megabytes
  EXPECT_EQ(site.live().size(), 1u);
  EXPECT_EQ(site.live_open(), 1u);
  EXPECT_EQ(reads(), 0u);

  // Retired as another long state comes in: it is not reported and does not hold up the end.
  const auto retired = std::chrono::steady_clock::now();
  ++state.geracao_fila;
  site.push_live_frame(Frame{second});
  ASSERT_TRUE(wait_end());
  EXPECT_LT(std::chrono::steady_clock::now() - retired, 5s);
  EXPECT_EQ(seen().size(), 1u);
  ASSERT_TRUE(wait_live([](const auto& live) { return !live[0].open(); }));
  EXPECT_EQ(site.live()[0].end, WebSocketRecord::End::client_close);
}

TEST_F(Follower, SilentConnectionAsksForTheStateEverySixtySeconds) {
  sign_in();
  site.set_queue_state(json{{"estado", "aguardando"}, {"posicao", 7}});
  start();
  ASSERT_TRUE(connected(1));
  for (int minute = 1; minute <= 3; ++minute) {
    SCOPED_TRACE(minute);
    test_clock.advance(59s);
    ASSERT_TRUE(clock.wait_reads(3));  // polls at 59 s found nothing and sent nothing
    EXPECT_EQ(site.live()[0].received.size(), static_cast<std::size_t>(minute - 1));
    test_clock.advance(1s);
    ASSERT_TRUE(wait_live([&](const auto& live) {
      return live[0].received.size() == static_cast<std::size_t>(minute);
    }));
    EXPECT_EQ(site.live()[0].received.back(), Frame{"estado"});
    // The site's answer to it is a pushed state like any other.
    ASSERT_TRUE(wait_reports(minute));
    EXPECT_EQ(seen().back()->dump(), R"({"estado":"aguardando","posicao":7})");
  }
  EXPECT_EQ(site.live_open(), 1u);
  EXPECT_TRUE(test_clock.sleeps().empty());
}

TEST_F(Follower, SiteDownWaitsFiveTenTwentyFortySixtyWithOneReadBeforeEach) {
  struct Case {
    const char* name;
    bool reachable;  // the site answers HTTP but refuses the upgrade; otherwise nothing listens
  } const cases[] = {{"upgrade refused", true}, {"nothing listens", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in();
    site.server().clear_records();
    site.refuse_live(Reply::json(503, R"({"codigo":"manutencao","erro":"Em manutenção."})"));
    site.set_queue_state(json{{"estado", "aguardando"}, {"posicao", 5}, {"ingresso", "x"}});
    const std::size_t sleeps_before = test_clock.sleeps().size();
    {
      std::lock_guard lock(mutex);
      reports.clear();
    }
    ended = false;
    start(c.reachable ? site.url() : "https://127.0.0.1:" + std::to_string(test::unused_port()));
    const std::chrono::seconds waits[] = {5s, 10s, 20s, 40s, 60s, 60s, 60s};
    for (std::size_t i = 0; i < std::size(waits); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(test_clock.wait_for_sleep(sleeps_before + i + 1), waits[i]);
      if (c.reachable) {
        EXPECT_EQ(upgrades(), i + 1);
        EXPECT_EQ(reads(), i + 1);
        ASSERT_EQ(seen().size(), i + 1);
        EXPECT_EQ(seen().back()->dump(), R"({"estado":"aguardando","posicao":5,"ingresso":"x"})");
      } else {
        EXPECT_TRUE(seen().empty());  // the reads failed too: nothing to report
      }
      test_clock.advance(waits[i]);
    }
    ++state.geracao_fila;
    thread.reset();
    EXPECT_TRUE(ended);
  }
}

TEST_F(Follower, AfterAConnectionOfAMinuteTheWaitIsFiveAgain) {
  sign_in();
  start();
  // A short connection that drops counts as a failure: 5, then 10.
  ASSERT_TRUE(wait_live([](const auto& live) { return live.size() == 1; }));
  site.drop_live();
  ASSERT_EQ(test_clock.wait_for_sleep(1), 5s);
  EXPECT_EQ(reads(), 1u);
  ASSERT_TRUE(wait_reports(1));
  EXPECT_EQ(seen().back()->dump(), R"({"estado":"fora"})");
  test_clock.advance(5s);
  ASSERT_TRUE(wait_live([](const auto& live) { return live.size() == 2; }));
  site.close_live();
  ASSERT_EQ(test_clock.wait_for_sleep(2), 10s);
  test_clock.advance(10s);

  // A connection that lasts a minute resets the back-off, whatever ends it.
  ASSERT_TRUE(connected(3));
  test_clock.advance(60s);
  ASSERT_TRUE(wait_live([](const auto& live) { return live[2].received.size() == 1; }));
  site.drop_live();
  ASSERT_EQ(test_clock.wait_for_sleep(3), 5s);
  test_clock.advance(5s);
  // ...and the next failure starts again from 5.
  ASSERT_TRUE(wait_live([](const auto& live) { return live.size() == 4; }));
  site.refuse_live(Reply::json(503, "{}"));
  site.drop_live();
  ASSERT_EQ(test_clock.wait_for_sleep(4), 5s);
  test_clock.advance(5s);
  ASSERT_EQ(test_clock.wait_for_sleep(5), 10s);
  EXPECT_EQ(reads(), 5u);
}

TEST_F(Follower, WithoutAKeyTheSessionEndsAtOnce) {
  start();
  ASSERT_TRUE(wait_end());
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0], std::nullopt);
  EXPECT_EQ(upgrades(), 0u);
  EXPECT_EQ(reads(), 0u);
}

TEST_F(Follower, KeyRefusedOnTheReadEndsTheSessionWithoutAnotherConnection) {
  ASSERT_TRUE(keys.save("chave-que-o-site-nao-conhece"));
  start();
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(upgrades(), 1u);  // refused with 401, like the read after it
  EXPECT_EQ(site.live().size(), 0u);
  EXPECT_EQ(reads(), 1u);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0], std::nullopt);
  EXPECT_EQ(keys.load(), std::nullopt);  // the 401 of a signed call erased it
  EXPECT_TRUE(test_clock.sleeps().empty());
}

TEST_F(Follower, AKeyThatCannotBeAHeaderIsAFailedConnection) {
  ASSERT_TRUE(keys.save("chave\r\nX-Injetado: 1"));
  site.server().on("GET", "/api/fila", Reply::json(503, "{}"));
  start();
  ASSERT_EQ(test_clock.wait_for_sleep(1), 5s);
  EXPECT_EQ(upgrades(), 0u);
  EXPECT_TRUE(seen().empty());
}

TEST_F(Follower, RetiredWhileWaitingEndsAtOnceWithoutAnotherAttempt) {
  struct Case {
    const char* name;
    bool stop;  // the stop request that comes with a new generation in the launcher
  } const cases[] = {{"generation and stop", true}, {"generation alone", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in();
    site.server().clear_records();
    site.refuse_live(Reply::json(503, "{}"));
    ended = false;
    const std::size_t sleeps = test_clock.sleeps().size();
    start();
    ASSERT_EQ(test_clock.wait_for_sleep(sleeps + 1), 5s);
    ++state.geracao_fila;
    if (c.stop) {
      thread->request_stop();
    } else {
      test_clock.advance(5s);  // without the stop, it notices when its wait is over
    }
    ASSERT_TRUE(wait_end());
    EXPECT_EQ(upgrades(), 1u);
    EXPECT_EQ(reads(), 1u);
    thread.reset();
  }
}

TEST_F(Follower, RetiredWhileConnectedClosesItsSocketAndReportsNothingMore) {
  sign_in();
  start();
  ASSERT_TRUE(wait_live([](const auto& live) { return live.size() == 1; }));
  ++state.geracao_fila;  // the generation alone: noticed at the next poll
  ASSERT_TRUE(wait_end());
  ASSERT_TRUE(wait_live([](const auto& live) { return !live[0].open(); }));
  EXPECT_EQ(site.live()[0].end, WebSocketRecord::End::client_close);
  EXPECT_EQ(site.live()[0].close_code, 0);
  EXPECT_EQ(site.push_live(json{{"estado", "reservada"}}), 0u);
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(reads(), 0u);
  EXPECT_TRUE(test_clock.sleeps().empty());
}

TEST_F(Follower, ServerCloseIsADropFollowedByARead) {
  sign_in();
  site.set_queue_state(json{{"estado", "reservada"}, {"ingresso", "T"}});
  start();
  ASSERT_TRUE(wait_live([](const auto& live) { return live.size() == 1; }));
  site.close_live(1001);
  ASSERT_EQ(test_clock.wait_for_sleep(1), 5s);
  EXPECT_EQ(site.live()[0].end, WebSocketRecord::End::server_close);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0]->dump(), R"({"estado":"reservada","ingresso":"T"})");
}

}  // namespace
}  // namespace morvala
