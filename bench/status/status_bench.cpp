// Wall time of `status_servidor` against the slower of its two sources asked bare, in one run.
//
// The peers: the stand-in site on a free loopback port serving the masterlist (a list of many
// servers, ours among them, answered after MASTERLIST_MS) and a game port on another answering the
// probe after PROBE_MS. Each round measures, one after the other: the launcher's command (from
// the request line written to the headless launcher to its answer line read back), a bare TCP
// probe (connect, the same request, one read) and a bare masterlist fetch by curl (its own
// time_total, so curl's start-up is not counted). The figure is the launcher's time over the
// slower bare source; the goal is at most 1.05: the launcher asks both side by side and adds
// next to nothing.
//
// Usage: morvala-bench-status [rounds]   (environment: MASTERLIST_MS, PROBE_MS)
// clang-format off
#include <utility>  // before Asio 1.74, which uses std::exchange without it
// clang-format on

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "headless_process.h"
#include "peer_ports.h"
#include "site_stand_in.h"
#include "status_test_support.h"
#include "tcp_peer.h"
#include "temp_folder.h"

namespace {

using namespace morvala;
using namespace morvala::test;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int env_ms(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Connect, the probe's request, one read: what the launcher's probe does, with nothing around.
double bare_probe(std::uint16_t game_port) {
  namespace net = boost::asio;
  const auto start = Clock::now();
  net::io_context io;
  net::ip::tcp::socket socket(io);
  socket.connect({net::ip::make_address("127.0.0.1"), game_port});
  net::write(socket, net::buffer("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(game_port) +
                                 "\r\nConnection: close\r\n\r\n"));
  std::array<char, 12> answer{};
  boost::system::error_code ec;
  socket.read_some(net::buffer(answer), ec);
  const double took = ms_since(start);
  if (std::string_view(answer.data(), 5) != "HTTP/") throw std::runtime_error("bare probe failed");
  return took;
}

// curl's own figure for the whole fetch, in milliseconds.
double bare_masterlist(std::uint16_t site_port) {
  const std::string command =
      std::string("curl -s -o /dev/null --cacert ") + MORVALA_TEST_CA +
      " -w '%{http_code} %{time_total}' https://127.0.0.1:" + std::to_string(site_port) +
      "/api/v1/servers";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("curl did not start");
  char out[128] = {};
  const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
  ::pclose(pipe);
  int status = 0;
  double seconds = 0;
  if (std::sscanf(std::string(out, n).c_str(), "%d %lf", &status, &seconds) != 2 || status != 200) {
    throw std::runtime_error("curl failed: " + std::string(out, n));
  }
  return seconds * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int masterlist_ms = env_ms("MASTERLIST_MS", 120);
  const int probe_ms = env_ms("PROBE_MS", 80);

  SiteStandIn site(TestServer::Options{});
  TcpPeer game({.mode = TcpPeer::Mode::answer,
                .answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                .delay = std::chrono::milliseconds(probe_ms)});
  json servers = json::array();
  for (int i = 0; i < 400; ++i) {
    servers.push_back(masterlist_entry("198.51.100." + std::to_string(i % 250), 27000 + i, i % 50,
                                       64, utc_text(std::chrono::system_clock::now())));
  }
  servers.push_back(masterlist_entry("127.0.0.1", game.port(), 12, 64,
                                     utc_text(std::chrono::system_clock::now())));
  Reply masterlist = Reply::json(200, servers.dump());
  masterlist.delay = std::chrono::milliseconds(masterlist_ms);
  site.server().on("GET", "/api/v1/servers", masterlist);

  TempFolder data;
  TempFolder config;
  ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  HeadlessProcess launcher(
      MORVALA_HEADLESS_PEER_EXE,
      {"LOCALAPPDATA=" + data.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
       peer_ports_variable({{"site", site.port()}, {"jogo", game.port()}})});
  // The first request also refreshes the server list and resolves the host: not measured.
  const json first = launcher.call("status_servidor");
  if (first["value"]["ping_ms"].is_null() || first["value"]["jogadores"] != 12) {
    std::cerr << "the launcher's status is not the expected one: " << first << "\n";
    return 1;
  }

  std::vector<double> launcher_ms, probe, curl, slower, ratio;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    const json line = launcher.call("status_servidor");
    launcher_ms.push_back(ms_since(start));
    if (line["value"]["ping_ms"].is_null() || line["value"]["jogadores"] != 12) {
      std::cerr << "round " << i << ": unexpected answer " << line << "\n";
      return 1;
    }
    probe.push_back(bare_probe(game.port()));
    curl.push_back(bare_masterlist(site.port()));
    slower.push_back(std::max(probe.back(), curl.back()));
    ratio.push_back(launcher_ms.back() / slower.back());
  }

  std::printf(
      "status_servidor against its sources asked bare (%d rounds, masterlist +%d ms, "
      "probe +%d ms)\n",
      rounds, masterlist_ms, probe_ms);
  std::printf("%-28s %10s\n", "measure", "median ms");
  std::printf("%-28s %10.1f\n", "launcher status_servidor", median(launcher_ms));
  std::printf("%-28s %10.1f\n", "bare TCP probe", median(probe));
  std::printf("%-28s %10.1f\n", "bare masterlist (curl)", median(curl));
  std::printf("%-28s %10.1f\n", "slower of the two", median(slower));
  const double figure = median(ratio);
  std::printf("ratio launcher / slower (median of rounds): %.3f (goal <= 1.05): %s\n", figure,
              figure <= 1.05 ? "met" : "NOT met");
  return 0;
}
