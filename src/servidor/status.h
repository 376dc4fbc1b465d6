#pragma once
// The current server's status, put together from two independent sources that are asked side
// by side: a probe of the game server's port (a plain HTTP request over TCP, on a short thread of
// its own) and the public masterlist of multiplayer servers, where the game server reports its
// player counts and a heartbeat.
//
// Every network or parse failure of either source only degrades the answer (offline, nulls).
// Nothing is kept between requests; two requests may run at once. The readers of outside text
// (`ler_masterlist`, `ler_last_ping`, `ler_endereco`) are pure functions.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "core/threads.h"
#include "platform/http_agent.h"
#include "platform/tcp_exchange.h"
#include "servidor/server_list.h"

namespace morvala {

class SiteClient;

struct StatusResult {
  bool online = false;
  std::optional<std::uint32_t> jogadores;  // from the masterlist
  std::optional<std::uint32_t> maximo;     // from the masterlist
  std::optional<std::uint32_t> ping_ms;    // the probe's time; none when it failed
  std::string endereco;                    // host name, ":" and port of the current server
  std::string servidor;                    // id of the current server
};

// {"online", "jogadores", "maximo", "ping_ms", "endereco", "servidor"} in this order; absent
// values are null.
void to_json(json& out, const StatusResult& result);

// "a.b.c.d:port" as an IPv4 socket address: four decimal parts of 0 to 255 without leading
// zeros, a port of 0 to 65535. Nothing for anything else (a host name, IPv6, spaces...).
std::optional<Ipv4Endpoint> ler_endereco(std::string_view text);

// The probe's limits: connecting and the one read each have 4 seconds.
inline constexpr TcpExchangeLimits kSondaLimites{std::chrono::seconds(4), std::chrono::seconds(4)};

// Probes the game port at `ip`:`porta` with "GET / HTTP/1.1"; on success, the whole milliseconds
// from before connecting to the end of the read, as `clock` measures them. Fails without any
// traffic when `ip` is not an IPv4 address, and when the answer does not begin with "HTTP/".
std::optional<std::uint32_t> sondar(const std::string& ip, std::uint16_t porta, const Clock& clock,
                                    std::stop_token stop = {});

struct MasterlistMatch {
  std::optional<std::uint32_t> jogadores;
  std::optional<std::uint32_t> maximo;
  bool fresco = false;  // the heartbeat is less than 120 seconds old (or in the future)

  friend bool operator==(const MasterlistMatch&, const MasterlistMatch&) = default;
};

// The Unix time of a `last_ping` text read as "YYYY-MM-DDTHH:MM:SS" in UTC: fields at fixed
// positions, each an optionally signed decimal number, separators and everything after the 19th
// byte not examined, no range check of month or day. Nothing when a field does not parse or the
// text is shorter than 19 bytes.
std::optional<std::int64_t> ler_last_ping(std::string_view text);

// The masterlist's answer body read for the server at `ip`:`porta` at wall time `agora`: the
// first object listed with that exact `ip` and `port` decides; no match gives no data.
MasterlistMatch ler_masterlist(std::string_view body, std::string_view ip, std::uint16_t porta,
                               std::chrono::system_clock::time_point agora);

// The masterlist request's limits: 4 s to connect, 4.5 s in all. The probe ends within about
// 4 s, so a slow or silent masterlist costs the answer at most half a second more than the probe.
HttpLimits masterlist_limits();

// Asks the masterlist at `url` (GET, no headers of the launcher's own) and reads its answer for
// `ip`:`porta` at `clock`'s wall time. A failed request or an HTTP error status gives no data.
MasterlistMatch consultar_masterlist(HttpAgent& agent, const std::string& url,
                                     const std::string& ip, std::uint16_t porta,
                                     const Clock& clock);

// What a status request reaches the world through.
struct StatusSources {
  SiteClient& site;          // the public list refresh
  ServerListState& servers;  // the current server
  HostCache& hosts;          // its address
  HttpAgent& agent;          // the masterlist request
  std::string masterlist;    // the masterlist's address
  Clock& clock;              // probe time and the heartbeat's "now"
  ThreadSet& threads;        // where the probe thread runs
};

// The whole status request: the public list refresh, the current server, then the probe on a
// new thread of `threads` while the masterlist is asked on the calling thread. Fails only when
// the probe thread cannot be started (the error is the system's text).
std::expected<StatusResult, std::string> status_servidor(StatusSources sources);

}  // namespace morvala
