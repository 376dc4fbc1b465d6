// `status_servidor` as the page calls it: a whole context whose game port is a loopback TCP peer
// and whose site and masterlist are a loopback stand-in, the heartbeat read against the test
// clock's wall time.
#include "lib/status_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "site_stand_in.h"
#include "status_test_support.h"
#include "tcp_peer.h"
#include "test_context.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::masterlist_entry;
using test::RecordedRequest;
using test::Reply;
using test::SiteStandIn;
using test::TcpPeer;
using test::TestContext;
using test::utc_text;

const std::string kHost = "jogo.morvala.com.br";
// Content-Length: 0 ends the reply at the blank line, so a reader need not wait for the peer to
// close.
const std::string kHttpOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

std::string probe_request(std::uint16_t port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

// Builds the whole expected answer, so comparing against it also catches extra or missing keys.
// The counts and the ping are json rather than int because they can be null: the counts when no
// masterlist entry matches, the ping when the probe fails.
json status(bool online, json jogadores, json maximo, json ping_ms, const std::string& endereco,
            const std::string& servidor = "principal") {
  return json{{"online", online},
              {"jogadores", std::move(jogadores)},
              {"maximo", std::move(maximo)},
              {"ping_ms", std::move(ping_ms)},
              {"endereco", endereco},
              {"servidor", servidor}};
}

// The stand-in site (also serving the masterlist at /masterlist) and a launcher context whose
// main server is `kHost` at `porta`, which the resolver places on 127.0.0.1.
struct Scene {
  // Declared before `host` so that its address exists when the constructor configures the
  // launcher, and so that it outlives the context that sends requests to it.
  SiteStandIn site;
  std::unique_ptr<TestContext> host;

  explicit Scene(std::uint16_t porta, std::optional<std::string> masterlist = {},
                 bool resolves = true) {
    // `configure` reads the constructor's parameters by reference, so it has to run before the
    // constructor returns. The resolver is needed for later lookups and therefore copies
    // `resolves`.
    host = std::make_unique<TestContext>(test::TestContextOptions{
        .configure =
            [&](AppConfig& config) {
              config.site.url = site.url();
              config.servidor.porta = porta;
              config.servidor.masterlist = masterlist.value_or(site.url() + "/masterlist");
            },
        .resolver = [resolves](const std::string& name,
                               std::uint16_t) -> std::optional<std::string> {
          // Names ending in .127.0.0.1 stand for hosts that a server list brings in, such as
          // jogo.127.0.0.1. Other names fail to resolve, and with `resolves` false these do too.
          if (resolves && (name == kHost || name.ends_with(".127.0.0.1"))) return "127.0.0.1";
          return std::nullopt;
        },
    });
  }

  test::TestClock& clock() { return host->clock; }
  std::string ago(std::chrono::seconds age) { return utc_text(clock().wall() - age); }
  // Separate from the constructor because the entries usually need the scene's own clock, through
  // `ago`, for their heartbeat.
  void masterlist(json elements) {
    site.server().on("GET", "/masterlist", Reply::json(200, elements.dump()));
  }
  Answer call() { return host->call("status_servidor"); }
};

void expect_no_headers_of_ours(const std::vector<RecordedRequest>& requests) {
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.header("Accept").value_or("*/*"), "*/*");
  }
}

// A heartbeat of the given age by the test clock, which every test context starts at the same
// wall time; with a suffix after the seconds.
using Ago = std::function<std::string(std::chrono::seconds, std::string)>;

TEST(StatusServidor, ProbeAndMasterlistTogether) {
  // Each case writes its masterlist before its scene exists, so the time comes from a separate
  // clock instead of `Scene::ago`.
  const Ago ago = [wall = test::TestClock().wall()](std::chrono::seconds age, std::string suffix) {
    return utc_text(wall - age, suffix);
  };
  struct Case {
    const char* name;
    std::optional<TcpPeer::Options> game;  // none: a closed port
    // The masterlist's elements (null: the masterlist is down), given a heartbeat writer.
    std::function<json(const Ago& ago, std::uint16_t porta)> masterlist;
    std::function<json(std::uint16_t porta)> expected;
  };
  const auto endereco = [](std::uint16_t porta) { return kHost + ":" + std::to_string(porta); };
  const TcpPeer::Options answers_http{.mode = TcpPeer::Mode::answer, .answer = kHttpOk};
  // A banner of another protocol: the port is open and replies, yet the probe has to count this as
  // a failure because it is not HTTP.
  const TcpPeer::Options answers_other{.mode = TcpPeer::Mode::answer,
                                       .answer = "SSH-2.0-OpenSSH_9.2\r\n"};
  // The rule behind the table: a server is online when the probe gets an HTTP answer or when its
  // masterlist entry has a recent heartbeat. A heartbeat 60 s old still counts and one 121 s old
  // does not. The player counts come from the matching entry whatever its age, and the ping comes
  // only from a successful probe. That ping is 0 because the test clock does not move during the
  // call.
  const std::vector<Case> cases = {
      {"reachable server, masterlist down", answers_http,
       [](const Ago&, std::uint16_t) { return json(); },
       [&](std::uint16_t p) { return status(true, nullptr, nullptr, 0, endereco(p)); }},
      {"reachable server, masterlist entry fresh", answers_http,
       [](const Ago& ago, std::uint16_t p) {
         return json::array({masterlist_entry("127.0.0.1", p, 12, 64, ago(5s, ""))});
       },
       [&](std::uint16_t p) { return status(true, 12, 64, 0, endereco(p)); }},
      {"closed port, heartbeat 60 s old", std::nullopt,
       [](const Ago& ago, std::uint16_t p) {
         return json::array({masterlist_entry("127.0.0.1", p, 12, 64, ago(60s, ""))});
       },
       [&](std::uint16_t p) { return status(true, 12, 64, nullptr, endereco(p)); }},
      {"other answer, heartbeat 121 s old", answers_other,
       [](const Ago& ago, std::uint16_t p) {
         return json::array({masterlist_entry("127.0.0.1", p, 3, 64, ago(121s, ""))});
       },
       [&](std::uint16_t p) { return status(false, 3, 64, nullptr, endereco(p)); }},
      {"closed port, listed under the host name", std::nullopt,
       [](const Ago& ago, std::uint16_t p) {
         return json::array({masterlist_entry(kHost, p, 12, 64, ago(1s, ""))});
       },
       [&](std::uint16_t p) { return status(false, nullptr, nullptr, nullptr, endereco(p)); }},
      {"reachable server, listed under another port", answers_http,
       [](const Ago& ago, std::uint16_t p) {
         // The address alone is not enough for a match: with the port off by one, the counts stay
         // null while the probe still makes the server online.
         return json::array({masterlist_entry("127.0.0.1", p + 1, 12, 64, ago(1s, ""))});
       },
       [&](std::uint16_t p) { return status(true, nullptr, nullptr, 0, endereco(p)); }},
      {"closed port, two entries for the address", std::nullopt,
       [](const Ago& ago, std::uint16_t p) {
         // The first matching entry wins. Its 200 s heartbeat makes the server offline with 1 of 8
         // players, although the second entry is only 1 s old.
         return json::array({masterlist_entry("127.0.0.1", p, 1, 8, ago(200s, "")),
                             masterlist_entry("127.0.0.1", p, 2, 8, ago(1s, ""))});
       },
       [&](std::uint16_t p) { return status(false, 1, 8, nullptr, endereco(p)); }},
      {"closed port, heartbeat with fraction and Z", std::nullopt,
       [](const Ago& ago, std::uint16_t p) {
         return json::array({masterlist_entry("127.0.0.1", p, 5, 8, ago(30s, ".250Z"))});
       },
       [&](std::uint16_t p) { return status(true, 5, 8, nullptr, endereco(p)); }},
      {"closed port, heartbeat of 18 characters", std::nullopt,
       [](const Ago& ago, std::uint16_t p) {
         // Cutting the text to 18 characters leaves a heartbeat that cannot be read. It counts as
         // not recent, but the entry's player counts are still used.
         return json::array({masterlist_entry("127.0.0.1", p, 5, 8, ago(1s, "").substr(0, 18))});
       },
       [&](std::uint16_t p) { return status(false, 5, 8, nullptr, endereco(p)); }},
      {"closed port, masterlist answers garbage", std::nullopt,
       [](const Ago&, std::uint16_t) { return json("<html>"); },
       [&](std::uint16_t p) { return status(false, nullptr, nullptr, nullptr, endereco(p)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TcpPeer> game;
    // Stays in use for the closed-port cases; a case with a peer takes the port that peer listens
    // on.
    std::uint16_t porta = test::unused_port();
    if (c.game) {
      game = std::make_unique<TcpPeer>(*c.game);
      porta = game->port();
    }
    // A masterlist that is down: nothing listens at its address.
    const std::string down = "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/x";
    const json elements = c.masterlist(ago, porta);
    Scene scene(porta, elements.is_null() ? std::optional(down) : std::nullopt);
    if (!elements.is_null()) {
      // A string element is sent as it stands, so <html> arrives as a body that is not JSON.
      // Dumping it would add quotes and turn it into a valid JSON string.
      scene.site.server().on(
          "GET", "/masterlist",
          Reply::json(200, elements.is_string() ? elements.get<std::string>() : elements.dump()));
    }
    const Answer answer = scene.call();
    ASSERT_TRUE(answer.has_value()) << answer.error().mensagem;
    EXPECT_EQ(*answer, c.expected(porta));
    if (game) {
      // One connection with one request: the probe neither retries nor sends anything more, even
      // when the answer is not HTTP.
      EXPECT_EQ(game->received(), std::vector<std::string>{probe_request(porta)});
    }
    const auto asked = scene.site.server().requests_to("/masterlist");
    EXPECT_EQ(asked.size(), elements.is_null() ? 0u : 1u);
    expect_no_headers_of_ours(asked);
  }
}

TEST(StatusServidor, ProbeAndMasterlistRunSideBySide) {
  // The probe's answer is held until the masterlist has been asked, and the masterlist answers
  // only once the probe's request has arrived: both succeed only when they are under way at
  // the same time (one after the other, the first would wait out its limit and fail).
  TcpPeer game({.mode = TcpPeer::Mode::answer, .answer = kHttpOk, .held = true});
  const auto porta = game.port();
  Scene scene(porta);
  const json fresh = json::array({masterlist_entry("127.0.0.1", porta, 9, 64, scene.ago(1s))});
  scene.site.server().on("GET", "/masterlist", [&](const RecordedRequest&) {
    const bool probing = game.wait_for(
        [&] { return game.connections() == 1 && game.received()[0] == probe_request(porta); }, 10s);
    // If the probe never shows up, the 503 leaves the counts null and the comparison at the end
    // fails instead of the test hanging.
    return probing ? Reply::json(200, fresh.dump()) : Reply::json(503, "[]");
  });
  // Declared after the peer and the scene so that it joins before they are destroyed. It releases
  // the probe's answer even when its wait times out, so a failing run still ends.
  std::jthread release([&] {
    scene.site.server().wait_for(
        [&] { return !scene.site.server().requests_to("/masterlist").empty(); }, 10s);
    game.release();
  });
  const Answer answer = scene.call();
  ASSERT_TRUE(answer.has_value()) << answer.error().mensagem;
  EXPECT_EQ(*answer, status(true, 9, 64, 0, kHost + ":" + std::to_string(porta)));
}

// A masterlist that accepts the request and never replies costs only the player counts. The
// command still succeeds with the probe's online state and ping, and the masterlist is not asked a
// second time.
TEST(StatusServidor, SilentMasterlistKeepsTheProbesResult) {
  TcpPeer game({.mode = TcpPeer::Mode::answer, .answer = kHttpOk});
  Scene scene(game.port());
  scene.site.server().on("GET", "/masterlist", Reply{.action = Reply::Action::hang});
  const Answer answer = scene.call();
  ASSERT_TRUE(answer.has_value()) << answer.error().mensagem;
  EXPECT_EQ(*answer, status(true, nullptr, nullptr, 0, kHost + ":" + std::to_string(game.port())));
  EXPECT_EQ(scene.site.server().requests_to("/masterlist").size(), 1u);
}

// The peer takes the connection and the request but never answers, so there is no ping. The
// heartbeat is 10 s old, which is enough on its own to report the server online.
TEST(StatusServidor, SilentServerFailsTheProbeAfterItsLimit) {
  TcpPeer game({.mode = TcpPeer::Mode::silent});
  Scene scene(game.port());
  scene.masterlist(
      json::array({masterlist_entry("127.0.0.1", game.port(), 4, 64, scene.ago(10s))}));
  const Answer answer = scene.call();
  ASSERT_TRUE(answer.has_value()) << answer.error().mensagem;
  EXPECT_EQ(*answer, status(true, 4, 64, nullptr, kHost + ":" + std::to_string(game.port())));
  EXPECT_EQ(game.received(), std::vector<std::string>{probe_request(game.port())});
}

TEST(StatusServidor, HostThatDoesNotResolve) {
  TcpPeer game({.mode = TcpPeer::Mode::answer, .answer = kHttpOk});
  const auto porta = game.port();
  const auto endereco = kHost + ":" + std::to_string(porta);
  {
    SCOPED_TRACE("nothing listed under the name");
    Scene scene(porta, std::nullopt, false);
    scene.masterlist(json::array({masterlist_entry("127.0.0.1", porta, 4, 64, scene.ago(1s))}));
    // Comparing the Answer directly with json also fails when the command returned an error.
    EXPECT_EQ(scene.call(), status(false, nullptr, nullptr, nullptr, endereco));
  }
  {
    SCOPED_TRACE("a fresh element listed under the name itself");
    Scene scene(porta, std::nullopt, false);
    scene.masterlist(json::array({masterlist_entry(kHost, porta, 4, 64, scene.ago(1s))}));
    EXPECT_EQ(scene.call(), status(true, 4, 64, nullptr, endereco));
  }
  EXPECT_EQ(game.connections(), 0u);
}

// The first call fetches the list, the second at 30 s reuses it, and the third at 60 s fetches
// again, so a full minute is enough for a new refresh.
TEST(StatusServidor, RefreshesThePublicListAtMostOnceAMinuteBeforeReading) {
  TcpPeer main_port({.mode = TcpPeer::Mode::answer, .answer = kHttpOk});
  TcpPeer listed_port({.mode = TcpPeer::Mode::answer, .answer = kHttpOk});
  Scene scene(main_port.port());
  scene.masterlist(json::array());
  // The public list moves the main server: the status is read for the refreshed entry.
  scene.site.set_public_servers(json::array({json{{"id", "principal"},
                                                  {"nome", "Morvala"},
                                                  {"host", "jogo.127.0.0.1"},
                                                  {"porta", listed_port.port()},
                                                  {"teste", false}}}));
  const auto listed = "jogo.127.0.0.1:" + std::to_string(listed_port.port());
  const auto refreshes = [&] { return scene.site.server().requests_to("/v0/servidores.json"); };

  EXPECT_EQ(scene.call(), status(true, nullptr, nullptr, 0, listed));
  EXPECT_EQ(refreshes().size(), 1u);
  // Unlike the masterlist request, the one for the site's public list names the launcher in its
  // User-Agent.
  EXPECT_EQ(refreshes()[0].header("User-Agent"), launcher_user_agent());
  scene.clock().advance(30s);
  EXPECT_EQ(scene.call(), status(true, nullptr, nullptr, 0, listed));
  EXPECT_EQ(refreshes().size(), 1u);
  scene.clock().advance(30s);
  EXPECT_EQ(scene.call(), status(true, nullptr, nullptr, 0, listed));
  EXPECT_EQ(refreshes().size(), 2u);
  // The configured port is untouched even by the first call, so the refresh came before the server
  // was chosen. Only the list is limited to once a minute: each of the three calls probes the
  // listed port.
  EXPECT_EQ(main_port.connections(), 0u);
  EXPECT_EQ(listed_port.connections(), 3u);
}

// With teste-1 chosen, the probe, the masterlist match, the address and the `servidor` field must
// all follow that entry and not the main one.
TEST(StatusServidor, ReadsTheChosenServer) {
  TcpPeer main_port({.mode = TcpPeer::Mode::answer, .answer = kHttpOk});
  TcpPeer test_port({.mode = TcpPeer::Mode::answer, .answer = kHttpOk});
  Scene scene(main_port.port());
  scene.masterlist(
      json::array({masterlist_entry("127.0.0.1", test_port.port(), 1, 10, scene.ago(2s))}));
  (*scene.host)
      ->servers.aplicar_lista_do_site(
          json::array({json{{"id", "principal"}, {"host", "jogo.127.0.0.1"}, {"porta", 1}},
                       json{{"id", "teste-1"},
                            {"nome", "Teste"},
                            {"host", "teste.127.0.0.1"},
                            {"porta", test_port.port()}}}),
          "teste-1");
  EXPECT_EQ(scene.call(), status(true, 1, 10, 0,
                                 "teste.127.0.0.1:" + std::to_string(test_port.port()), "teste-1"));
  EXPECT_EQ(test_port.received(), std::vector<std::string>{probe_request(test_port.port())});
}

}  // namespace
}  // namespace morvala
