// Status and news end to end: the headless launcher against the stand-in site (which also serves
// the masterlist and the news document) and a plain TCP game port. The answers must be exactly
// the ones in respostas.json, which the page tests draw.
#include <gtest/gtest.h>

#include <chrono>

#include "headless_process.h"
#include "peer_ports.h"
#include "site_stand_in.h"
#include "status_test_support.h"
#include "tcp_peer.h"
#include "temp_folder.h"
#include "test_environment.h"

namespace morvala::test {
namespace {

// The ports respostas.json was recorded with (the page tests draw those answers).
constexpr std::uint16_t kRecordedSitePort = 27880;
constexpr std::uint16_t kRecordedGamePort = 27881;
constexpr const char* kMasterlist = "/api/v1/servers";

const json& answers() {
  static const json parsed = json::parse(read_file(MORVALA_ANSWERS));
  return parsed;
}

// A launcher process with a data folder and a user config folder of its own, against the site
// and the game port.
struct Launcher : HeadlessProcess {
  Launcher(const TempFolder& data, const TempFolder& config, PeerPorts ports)
      : HeadlessProcess(MORVALA_HEADLESS_PEER_EXE, environment(data, config, ports)) {}
  static std::vector<std::string> environment(const TempFolder& data, const TempFolder& config,
                                              const PeerPorts& ports) {
    set_test_variable("LOCALAPPDATA", data.path());
    set_test_variable("XDG_CONFIG_HOME", config.path());
    return {"LOCALAPPDATA=" + data.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
            peer_ports_variable(ports)};
  }
};

struct StatusNews : ::testing::Test {
  TempFolder data;
  TempFolder config;
  SiteStandIn site{{}};
  // The game port: a listener of its own in the cases that probe it, otherwise one nobody holds.
  std::uint16_t game_port = unused_port();

  Launcher start() { return Launcher(data, config, {{"site", site.port()}, {"jogo", game_port}}); }
  // A live answer with this run's ports written as respostas.json has them.
  json as_recorded(const json& live) const {
    return json::parse(with_loopback_ports(
        live.dump(), {{site.port(), kRecordedSitePort}, {game_port, kRecordedGamePort}}));
  }
};

TEST_F(StatusNews, NewsAnswerIsTheOneThePageDraws) {
  // The document's links name the site's recorded port: served with this run's.
  site.server().on("GET", "/v0/noticias.json",
                   Reply::json(200, with_loopback_ports(answers()["documento"].dump(),
                                                        {{kRecordedSitePort, site.port()}})));
  Launcher launcher = start();
  const json line = launcher.call("noticias");
  EXPECT_EQ(as_recorded(line["value"]), answers()["noticias"]) << line;
}

TEST_F(StatusNews, StatusOfAServerThatIsUp) {
  TcpPeer game({.mode = TcpPeer::Mode::answer,
                .answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"});
  game_port = game.port();
  const json& expected = answers()["status_servidor"];
  const auto now = std::chrono::system_clock::now();
  site.server().on(
      "GET", kMasterlist,
      Reply::json(200, json::array({masterlist_entry("127.0.0.1", game_port, expected["jogadores"],
                                                     expected["maximo"], utc_text(now, ".000Z"))})
                           .dump()));
  Launcher launcher = start();
  json value = launcher.call("status_servidor")["value"];
  ASSERT_TRUE(value.is_object()) << value;
  EXPECT_TRUE(value["ping_ms"].is_number_unsigned()) << value;
  value["ping_ms"] = expected["ping_ms"];  // the time varies; the rest is fixed
  EXPECT_EQ(as_recorded(value), expected);

  EXPECT_EQ(game.received(),
            std::vector<std::string>{"GET / HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(game_port) + "\r\nConnection: close\r\n\r\n"});
  const auto asked = site.server().requests_to(kMasterlist);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("User-Agent"), std::nullopt);
}

TEST_F(StatusNews, StatusOfAServerThatIsDown) {
  site.server().on("GET", kMasterlist, Reply::json(503, "[]"));
  Launcher launcher = start();
  EXPECT_EQ(as_recorded(launcher.call("status_servidor")["value"]),
            answers()["status_servidor_fora_do_ar"]);
}

}  // namespace
}  // namespace morvala::test
