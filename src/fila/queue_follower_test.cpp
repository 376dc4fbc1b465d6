#include "fila/queue_follower.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <random>
#include <thread>

#include "connect_proxy.h"
#include "fila/queue_state.h"
#include "platform/websocket.h"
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

// At namespace scope because QueueFollower keeps only a reference to it, which the follower's
// thread uses until it ends.
const TlsTrust kTrust{std::string(test::test_ca_pem())};

// The test clock, counting how often the follower reads the time: a connected follower reads it
// on each look at its socket, which lets a test wait for looks instead of for time.
class PollClock final : public Clock {
 public:
  test::TestClock& inner;
  explicit PollClock(test::TestClock& clock) : inner(clock) {}

  std::chrono::steady_clock::time_point now() const override {
    {
      // The count goes up before the inner clock is read, so one counted read does not yet prove
      // that its time was taken; a second one from the same thread does.
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    changed_.notify_all();
    return inner.now();
  }
  std::chrono::system_clock::time_point wall() const override { return inner.wall(); }
  bool sleep_for(Duration duration, std::stop_token stop) override {
    // Not counted, so a follower in its back-off does not satisfy wait_reads.
    return inner.sleep_for(duration, stop);
  }

  std::size_t reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Waits until the time has been read `more` times after this call.
  bool wait_reads(std::size_t more) {
    std::unique_lock lock(mutex_);
    // Relative to the count at the moment of the call, so earlier polls do not count towards it.
    const std::size_t target = reads_ + more;
    // Ten seconds of real time, so a follower that has stopped polling fails the test instead of
    // hanging it.
    return changed_.wait_for(lock, 10s, [&] { return reads_ >= target; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::size_t reads_ = 0;
};

// One follower against a stand-in site, its reports recorded.
struct Follower : ::testing::Test {
  // The order of these members matters: keys and servers are built from folder, and clock from
  // test_clock.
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
  // Optional so that a test can join one follower with reset() and start another in the same
  // fixture.
  std::optional<std::jthread> thread;
  std::atomic<bool> ended{false};

  // The follower's random draws: 0 unless a test says otherwise, so every wait is the back-off's
  // own delay (the least it may be) and the HTTP read goes out at once.
  std::function<double()> draw = [] { return 0.0; };
  // The live channel's proxy (empty: direct).
  ProxyRule proxy;

  // Stores a key that the site itself issued, so that the site accepts it on the handshake and on
  // the HTTP read.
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
                           .geracao = geracao,
                           .proxy = proxy,
                           .draw = draw};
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
  // Waits until connection number `n` is up and its follower holds it: it has taken the time the
  // connection opened at and sent the "estado" of the opening.
  bool connected(std::size_t n) {
    return wait_live([n](const auto& live) {
      return live.size() == n && live.back().open() && !live.back().received.empty();
    });
  }
  std::size_t upgrades() { return site.server().requests_to(test::SiteStandIn::kLive).size(); }
  std::size_t reads() { return site.server().requests_to("/api/fila").size(); }

  ~Follower() override {
    // The counter retires the follower, the stop request cuts a back-off wait short, and reset()
    // joins the thread. The join must happen here: client is declared after thread and would
    // otherwise be destroyed while the follower still uses it.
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
    // Applied anew for each case, so the chosen server does not carry over from the case before.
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
  // ingresso and link must not reach the event; the checks below find ingresso in the launcher
  // state instead, next to estado.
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
  site.answer_estado(false);  // only the pushed frames are reported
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
  site.answer_estado(false);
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

TEST_F(Follower, AsksForTheStateAtOnceThenAfterEverySixtySecondsOfQuiet) {
  sign_in();
  site.set_queue_state(json{{"estado", "aguardando"}, {"posicao", 7}});
  start();
  ASSERT_TRUE(connected(1));
  // At once, with the clock where it was when the connection opened.
  ASSERT_TRUE(wait_live([&](const auto& live) { return live[0].received.size() == 1; }));
  EXPECT_EQ(site.live()[0].received[0], Frame{"estado"});
  ASSERT_TRUE(wait_reports(1));
  for (int minute = 1; minute <= 3; ++minute) {
    SCOPED_TRACE(minute);
    test_clock.advance(59s);
    ASSERT_TRUE(clock.wait_reads(3));  // looks at 59 s found nothing and sent nothing
    EXPECT_EQ(site.live()[0].received.size(), static_cast<std::size_t>(minute));
    test_clock.advance(1s);
    ASSERT_TRUE(wait_live([&](const auto& live) {
      return live[0].received.size() == static_cast<std::size_t>(minute + 1);
    }));
    EXPECT_EQ(site.live()[0].received.back(), Frame{"estado"});
    // The site's answer to it is a pushed state like any other.
    ASSERT_TRUE(wait_reports(minute + 1));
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
    // The test clock keeps the sleeps of the earlier case, so this case numbers its own from here.
    const std::size_t sleeps_before = test_clock.sleeps().size();
    {
      std::lock_guard lock(mutex);
      reports.clear();
    }
    // Left true by the follower of the earlier case.
    ended = false;
    start(c.reachable ? site.url() : "https://127.0.0.1:" + std::to_string(test::unused_port()));
    const std::chrono::seconds waits[] = {5s, 10s, 20s, 40s, 60s, 60s, 60s};
    for (std::size_t i = 0; i < std::size(waits); ++i) {
      SCOPED_TRACE(i);
      // The sleep is the last step of a round, so once it is recorded the upgrade and the read of
      // that round are over and the counts below are exact.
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
    // Stops and joins the thread, which makes the check of ended below certain.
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
  // the "estado" of the opening, then the one after a minute of quiet
  ASSERT_TRUE(wait_live([](const auto& live) { return live[2].received.size() == 2; }));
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
  // The key is asked for before anything is sent, so the site sees neither an upgrade nor a read.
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
  // The refused read returns before the back-off, so no wait is recorded.
  EXPECT_TRUE(test_clock.sleeps().empty());
}

TEST_F(Follower, AKeyThatCannotBeAHeaderIsAFailedConnection) {
  ASSERT_TRUE(keys.save("chave\r\nX-Injetado: 1"));
  // A 401 here would end the follower; with 503 it goes on to its first wait, which the test can
  // then observe.
  site.server().on("GET", "/api/fila", Reply::json(503, "{}"));
  start();
  ASSERT_EQ(test_clock.wait_for_sleep(1), 5s);
  // The connection failed before any request for the live path reached the site.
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
      // The clock is not advanced in this case, so the follower can end only if the stop request
      // itself wakes it from its wait.
      thread->request_stop();
    } else {
      test_clock.advance(5s);  // without the stop, it notices when its wait is over
    }
    ASSERT_TRUE(wait_end());
    // Still the counts of the first round: the follower tests for retirement before it connects
    // again.
    EXPECT_EQ(upgrades(), 1u);
    EXPECT_EQ(reads(), 1u);
    // Joined before the next case, whose start() replaces the client this follower refers to.
    thread.reset();
  }
}

TEST_F(Follower, RetiredWhileConnectedClosesItsSocketAndReportsNothingMore) {
  struct Case {
    const char* name;
    bool stop;  // the stop request that comes with a new generation in the launcher
  } const cases[] = {{"generation and stop: woken at once", true},
                     {"generation alone: seen at the next look", false}};
  sign_in();
  site.answer_estado(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ended = false;
    const std::size_t n = site.live().size() + 1;
    start();
    ASSERT_TRUE(connected(n));
    ++state.geracao_fila;
    if (c.stop) thread->request_stop();
    ASSERT_TRUE(wait_end());
    ASSERT_TRUE(wait_live([n](const auto& live) { return !live[n - 1].open(); }));
    EXPECT_EQ(site.live()[n - 1].end, WebSocketRecord::End::client_close);
    EXPECT_EQ(site.live()[n - 1].close_code, 0);
    EXPECT_EQ(site.push_live(json{{"estado", "reservada"}}), 0u);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(reads(), 0u);
    EXPECT_TRUE(test_clock.sleeps().empty());
    thread.reset();
  }
}

TEST_F(Follower, ServerCloseIsADropFollowedByARead) {
  sign_in();
  site.set_queue_state(json{{"estado", "reservada"}, {"ingresso", "T"}});
  site.answer_estado(false);
  start();
  ASSERT_TRUE(wait_live([](const auto& live) { return live.size() == 1; }));
  site.close_live(1001);
  ASSERT_EQ(test_clock.wait_for_sleep(1), 5s);
  EXPECT_EQ(site.live()[0].end, WebSocketRecord::End::server_close);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0]->dump(), R"({"estado":"reservada","ingresso":"T"})");
}

TEST(LiveChannel, AWaitIsDrawnBetweenTheDelayAndTwiceItNeverPastSixtySeconds) {
  struct Case {
    std::chrono::seconds delay;
    double draw;
    std::chrono::milliseconds wait;
  } const cases[] = {
      {5s, 0.0, 5000ms},     {5s, 0.5, 7500ms},   {5s, 1.0, 10000ms},  {10s, 0.25, 12500ms},
      {20s, 0.999, 39980ms}, {40s, 0.5, 50000ms}, {40s, 1.0, 60000ms}, {60s, 0.0, 60000ms},
      {60s, 1.0, 60000ms},   {5s, -1.0, 5000ms},  {5s, 2.0, 10000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.delay.count()) + " s, " + std::to_string(c.draw));
    EXPECT_EQ(spread_wait(c.delay, c.draw), c.wait);
  }
}

// Each connection asks for the state as it opens: a "reservada" the site pushed while the player
// had no connection (the follower being replaced, or between a drop and the next attempt)
// arrives on the next connection at once, not a minute later.
TEST_F(Follower, APushBetweenTwoConnectionsArrivesAsTheNextOneOpens) {
  sign_in();
  site.set_queue_state(json{{"estado", "aguardando"}, {"posicao", 4}});
  start();
  ASSERT_TRUE(connected(1));
  ASSERT_TRUE(wait_reports(1));
  EXPECT_EQ(seen()[0]->dump(), R"({"estado":"aguardando","posicao":4})");

  // Replaced, as acompanhar_fila replaces it: the old connection closes, then the slot comes.
  ++state.geracao_fila;
  thread->request_stop();
  thread.reset();
  ASSERT_TRUE(wait_live([](const auto& live) { return !live[0].open(); }));
  const json slot{{"estado", "reservada"}, {"posicao", 0}};
  site.set_queue_state(slot);
  EXPECT_EQ(site.push_live(slot), 0u);  // no connection to push to
  start();
  ASSERT_TRUE(wait_reports(2));
  EXPECT_EQ(seen()[1]->dump(), slot.dump());
  EXPECT_EQ(site.live()[1].received.at(0), Frame{"estado"});

  // Dropped: the follower reads the queue, waits, and its next connection asks at once too.
  const json next{{"estado", "aguardando"}, {"posicao", 2}};
  site.set_queue_state(next);
  site.drop_live();
  ASSERT_EQ(test_clock.wait_for_sleep(1), 5s);
  ASSERT_TRUE(wait_reports(3));  // the read's state
  const json last{{"estado", "reservada"}, {"posicao", 0}, {"fila", 1}};
  site.set_queue_state(last);
  test_clock.advance(5s);
  ASSERT_TRUE(wait_reports(4));
  EXPECT_EQ(seen()[3]->dump(), last.dump());
  EXPECT_EQ(site.live()[2].received.at(0), Frame{"estado"});
  // No wait of a minute was needed for any of it.
  EXPECT_EQ(test_clock.sleeps().size(), 1u);
}

// With draws of its own, the follower's sleeps are exactly the drawn waits: the read at its
// drawn moment within the first 2 s, then the rest of the wait.
TEST_F(Follower, WaitsAndTheReadMomentAreTheDrawnOnes) {
  sign_in();
  site.refuse_live(Reply::json(503, "{}"));
  std::mt19937 engine(33);
  std::vector<double> draws;
  std::mutex draws_mutex;
  draw = [&] {
    std::lock_guard lock(draws_mutex);
    draws.push_back(std::uniform_real_distribution<double>(0.0, 1.0)(engine));
    return draws.back();
  };
  start();
  const std::chrono::seconds bases[] = {5s, 10s, 20s, 40s, 60s, 60s, 60s};
  std::size_t sleeps = 0;
  for (std::size_t i = 0; i < std::size(bases); ++i) {
    SCOPED_TRACE(i);
    const auto first = test_clock.wait_for_sleep(sleeps + 1);
    ASSERT_TRUE(first);
    double wait_draw, read_draw;
    {
      std::lock_guard lock(draws_mutex);
      ASSERT_EQ(draws.size(), 2 * i + 2);
      wait_draw = draws[2 * i];
      read_draw = draws[2 * i + 1];
    }
    const std::chrono::milliseconds wait = spread_wait(bases[i], wait_draw);
    const std::chrono::milliseconds read{std::llround(read_draw * 2000)};
    ASSERT_GT(read.count(), 0);  // these draws never round to an immediate read
    EXPECT_EQ(*first, read);
    EXPECT_EQ(reads(), i);  // the read waits its moment
    test_clock.advance(*first);
    const auto rest = test_clock.wait_for_sleep(sleeps + 2);
    ASSERT_TRUE(rest);
    EXPECT_EQ(reads(), i + 1);
    EXPECT_EQ(*rest, wait - read);
    EXPECT_GE(wait, bases[i]);
    EXPECT_LE(wait, std::min<std::chrono::milliseconds>(2 * bases[i], 60s));
    EXPECT_EQ(upgrades(), i + 1);
    test_clock.advance(*rest);
    sleeps += 2;
  }
}

// With the system's random source, over many failures: every wait between the back-off's delay
// and twice it (at most 60 s), every read within 2 s of the failure, and the waits spread.
TEST_F(Follower, WithTheSystemsRandomSourceEveryWaitStaysWithinItsBounds) {
  draw = {};
  sign_in();
  site.refuse_live(Reply::json(503, "{}"));
  start();
  struct Seen {
    std::chrono::milliseconds at;
    std::size_t upgrades, reads;
  };
  std::vector<Seen> seen_at;  // at the start of each sleep
  std::chrono::milliseconds now{0};
  constexpr std::size_t kAttempts = 30;
  for (std::size_t n = 1; upgrades() < kAttempts; ++n) {
    const auto sleep = test_clock.wait_for_sleep(n);
    ASSERT_TRUE(sleep);
    seen_at.push_back({now, upgrades(), reads()});
    test_clock.advance(*sleep);
    now += *sleep;
  }
  // When the k-th attempt and the k-th read happened: before the first sleep that sees them.
  const auto when = [&](auto count, std::size_t k) {
    for (const Seen& s : seen_at) {
      if (count(s) >= k) return s.at;
    }
    return std::chrono::milliseconds::max();
  };
  const auto attempt = [&](std::size_t k) {
    return when([](const Seen& s) { return s.upgrades; }, k);
  };
  const auto read = [&](std::size_t k) { return when([](const Seen& s) { return s.reads; }, k); };
  std::chrono::seconds delay = 5s;
  bool spread = false;
  for (std::size_t k = 1; k + 1 < kAttempts; ++k) {
    SCOPED_TRACE(k);
    EXPECT_GE(read(k) - attempt(k), 0ms);
    EXPECT_LE(read(k) - attempt(k), 2000ms);
    const auto wait = attempt(k + 1) - attempt(k);
    EXPECT_GE(wait, delay);
    EXPECT_LE(wait, std::min<std::chrono::milliseconds>(2 * delay, 60s));
    if (delay < 60s && wait > delay + 100ms) spread = true;
    delay = std::min<std::chrono::seconds>(2 * delay, 60s);
  }
  EXPECT_TRUE(spread);
}

// A live channel whose peer takes the connection and then never answers (the upgrade, a proxy's
// CONNECT) is given up after the opening's limit, and the follower recovers as after any failure:
// it reads the queue and waits its back-off before the next attempt. (Every way an opening goes
// silent, a tunnel's included, is told apart in the websocket's own test.)
TEST_F(Follower, AConnectionThatNeverOpensIsGivenUpAndTheBackOffFollows) {
  test::TcpPeer mute_proxy({.mode = test::TcpPeer::Mode::silent});
  struct Case {
    const char* name;
    ProxyRule proxy;
    std::function<std::size_t()> attempts;  // attempts that reached the silent peer
    // Waits until a condition over the silent peer's records holds (its own wait_for).
    std::function<bool(const std::function<bool()>&)> wait_for;
  } const cases[] = {
      {"the site never answers the upgrade",
       {},
       [&] { return upgrades(); },
       [&](const auto& condition) { return site.server().wait_for(condition); }},
      {"the proxy never answers the CONNECT", test::through_proxy_at(mute_proxy.port()),
       [&] {
         std::size_t reached = 0;
         for (const auto& bytes : mute_proxy.received()) reached += !bytes.empty();
         return reached;
       },
       [&](const auto& condition) { return mute_proxy.wait_for(condition); }},
  };
  sign_in();
  site.refuse_live(Reply{.action = Reply::Action::hang});
  site.set_queue_state(json{{"estado", "aguardando"}, {"posicao", 6}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.server().clear_records();
    {
      std::lock_guard lock(mutex);
      reports.clear();
    }
    const std::size_t sleeps = test_clock.sleeps().size();
    proxy = c.proxy;
    start();
    ASSERT_TRUE(c.wait_for([&] { return c.attempts() >= 1; }));
    EXPECT_EQ(reads(), 0u);
    test_clock.advance(kWebSocketOpenLimit);
    ASSERT_EQ(test_clock.wait_for_sleep(sleeps + 1), 5s);
    EXPECT_EQ(reads(), 1u);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0]->dump(), R"({"estado":"aguardando","posicao":6})");
    const std::size_t before = c.attempts();
    test_clock.advance(5s);
    EXPECT_TRUE(c.wait_for([&] { return c.attempts() == before + 1; }));
    ++state.geracao_fila;
    thread->request_stop();
    thread.reset();
  }
}

}  // namespace
}  // namespace morvala
