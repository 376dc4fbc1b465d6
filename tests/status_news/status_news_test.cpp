// Status and news end to end: the headless launcher against the stand-in site (which also serves
// the masterlist and the news document) and a plain TCP game port. The answers must be exactly
// the ones in respostas.json, which the page tests draw.
#include <gtest/gtest.h>

#include <chrono>

#include "headless_process.h"
#include "servidor/status_test_support.h"
#include "site_stand_in.h"
#include "tcp_peer.h"
#include "temp_folder.h"
#include "test_environment.h"

namespace morvala::test {
namespace {

constexpr std::uint16_t kSitePort = 27880;  // the ports in peer_launcher.toml
constexpr std::uint16_t kGamePort = 27881;
constexpr const char* kMasterlist = "/api/v1/servers";

const json& answers() {
  static const json parsed = json::parse(read_file(MORVALA_ANSWERS));
  return parsed;
}

// A launcher process with a data folder and a user config folder of its own.
struct Launcher : HeadlessProcess {
  Launcher(const TempFolder& data, const TempFolder& config)
      : HeadlessProcess(MORVALA_HEADLESS_PEER_EXE, environment(data, config)) {}
  static std::vector<std::string> environment(const TempFolder& data, const TempFolder& config) {
    set_test_variable("LOCALAPPDATA", data.path());
    set_test_variable("XDG_CONFIG_HOME", config.path());
    return {"LOCALAPPDATA=" + data.path().string(), "XDG_CONFIG_HOME=" + config.path().string()};
  }
};

struct StatusNews : ::testing::Test {
  TempFolder data;
  TempFolder config;
  SiteStandIn site{{.port = kSitePort}};
};

TEST_F(StatusNews, NewsAnswerIsTheOneThePageDraws) {
  site.server().on("GET", "/v0/noticias.json", Reply::json(200, answers()["documento"].dump()));
  Launcher launcher(data, config);
  const json line = launcher.call("noticias");
  EXPECT_EQ(line["value"], answers()["noticias"]) << line;
}

TEST_F(StatusNews, StatusOfAServerThatIsUp) {
  TcpPeer game({.mode = TcpPeer::Mode::answer,
                .answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n",
                .port = kGamePort});
  const json& expected = answers()["status_servidor"];
  const auto now = std::chrono::system_clock::now();
  site.server().on(
      "GET", kMasterlist,
      Reply::json(200, json::array({masterlist_entry("127.0.0.1", kGamePort, expected["jogadores"],
                                                     expected["maximo"], utc_text(now, ".000Z"))})
                           .dump()));
  Launcher launcher(data, config);
  json value = launcher.call("status_servidor")["value"];
  ASSERT_TRUE(value.is_object()) << value;
  EXPECT_TRUE(value["ping_ms"].is_number_unsigned()) << value;
  value["ping_ms"] = expected["ping_ms"];  // the time varies; the rest is fixed
  EXPECT_EQ(value, expected);

  EXPECT_EQ(game.received(),
            std::vector<std::string>{
                "GET / HTTP/1.1\r\nHost: 127.0.0.1:27881\r\nConnection: close\r\n\r\n"});
  const auto asked = site.server().requests_to(kMasterlist);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("User-Agent"), std::nullopt);
}

TEST_F(StatusNews, StatusOfAServerThatIsDown) {
  site.server().on("GET", kMasterlist, Reply::json(503, "[]"));
  Launcher launcher(data, config);
  EXPECT_EQ(launcher.call("status_servidor")["value"], answers()["status_servidor_fora_do_ar"]);
}

}  // namespace
}  // namespace morvala::test
