/*
 * Builds a status answer from two sources: a timed HTTP probe of the game port and the server's
 * entry in a public masterlist. status_servidor refreshes the server list, resolves one address,
 * starts the probe on another thread and asks the masterlist on its own, then merges both into a
 * StatusResult. The two paths share that address and the clock, and the probe's time comes back
 * through a promise. Outside text goes through strict parsers that return an empty optional, so a
 * bad field becomes a null or a stale heartbeat, not an error.
 */
#include "servidor/status.h"

#include <charconv>
#include <future>
#include <limits>
#include <memory>

#include "site/site_client.h"

namespace morvala {

namespace {

using std::chrono::milliseconds;

// Far above any real masterlist; an answer that does not fit is not one.
constexpr std::size_t kMaxMasterlist = 8 * 1024 * 1024;
// The probe reads once into a buffer of this size.
constexpr std::size_t kSondaLeitura = 12;

json optional_number(const std::optional<std::uint32_t>& value) {
  return value ? json(*value) : json(nullptr);
}

// A JSON number that is a non-negative integer (no fraction, no exponent form read as a float).
std::optional<std::uint64_t> non_negative_integer(const json& value) {
  // The JSON library stores a parsed 7 as unsigned and -7 as signed, while an integer built in
  // code may be signed yet non-negative, hence both tests. 27014.0 is stored as a float and fails
  // both.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// An absent member, a wrong type and a count past 32 bits all come back empty: 4294967295 passes,
// 4294967296 does not.
std::optional<std::uint32_t> count_member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  const auto value = non_negative_integer(*it);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// A decimal number with an optional leading sign, and nothing else.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // There is no overflow test here, so callers must pass short text; ler_last_ping passes at
    // most four characters.
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Days from 1970-01-01 to a proleptic Gregorian date; months and days out of their ranges
// simply count on into the next (or back into the previous) month or year.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years are counted from March, so a leap day is the last day of its year. For 1970-01-01, y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives
  // 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool heartbeat_fresh(const json& element, std::chrono::system_clock::time_point agora) {
  const auto it = element.find("last_ping");
  if (it == element.end() || !it->is_string()) return false;
  const auto ping = ler_last_ping(it->get_ref<const std::string&>());
  if (!ping) return false;
  const auto since_epoch = agora.time_since_epoch();
  // With the clock before 1970 no heartbeat is fresh, even one that differs from it by less than
  // 120 seconds.
  if (since_epoch < std::chrono::system_clock::duration::zero()) return false;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return now - *ping < 120;
}

}  // namespace

void to_json(json& out, const StatusResult& result) {
  out = json{{"online", result.online},
             {"jogadores", optional_number(result.jogadores)},
             {"maximo", optional_number(result.maximo)},
             {"ping_ms", optional_number(result.ping_ms)},
             {"endereco", result.endereco},
             {"servidor", result.servidor}};
}

std::optional<Ipv4Endpoint> ler_endereco(std::string_view text) {
  Ipv4Endpoint endpoint;
  const auto number = [&](std::size_t max_digits,
                          std::uint32_t max) -> std::optional<std::uint32_t> {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Limiting the digits first keeps the value at 99999 or less, so from_chars cannot overflow
    // and its result needs no check.
    if (digits == 0 || digits > max_digits) return std::nullopt;
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + digits, value);
    if (value > max) return std::nullopt;
    text.remove_prefix(digits);
    return value;
  };
  for (std::size_t part = 0; part < 4; ++part) {
    if (text.size() >= 2 && text[0] == '0' && text[1] >= '0' && text[1] <= '9') {
      return std::nullopt;  // a leading zero
    }
    const auto value = number(3, 255);
    const char separator = part < 3 ? '.' : ':';
    if (!value || text.empty() || text.front() != separator) return std::nullopt;
    text.remove_prefix(1);
    endpoint.address[part] = static_cast<std::uint8_t>(*value);
  }
  const auto port = number(5, 65535);
  if (!port || !text.empty()) return std::nullopt;
  endpoint.port = static_cast<std::uint16_t>(*port);
  return endpoint;
}

std::optional<std::uint32_t> sondar(const std::string& ip, std::uint16_t porta, const Clock& clock,
                                    std::stop_token stop) {
  const std::string alvo = ip + ":" + std::to_string(porta);
  // Parsing the joined text also checks that ip is numeric: a name that did not resolve ends here,
  // before the clock is read or a connection tried.
  const auto endpoint = ler_endereco(alvo);
  if (!endpoint) return std::nullopt;
  const auto inicio = clock.now();
  const std::string pedido = "GET / HTTP/1.1\r\nHost: " + alvo + "\r\nConnection: close\r\n\r\n";
  const auto resposta = tcp_exchange(*endpoint, pedido, kSondaLeitura, kSondaLimites, stop);
  const auto fim = clock.now();
  if (!resposta || !resposta->starts_with("HTTP/")) return std::nullopt;
  const auto ms = std::chrono::duration_cast<milliseconds>(fim - inicio).count();
  if (ms < 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::int64_t> ler_last_ping(std::string_view text) {
  // This also protects the substr calls below, which throw when their start lies past the end; the
  // last field ends with byte 19.
  if (text.size() < 19) return std::nullopt;
  const auto field = [&](std::size_t from, std::size_t length) {
    return signed_decimal(text.substr(from, length));
  };
  const auto year = field(0, 4);
  const auto month = field(5, 2);
  const auto day = field(8, 2);
  const auto hour = field(11, 2);
  const auto minute = field(14, 2);
  const auto second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The sum does the carrying: hour -1 on the 14th takes 3600 seconds off midnight and lands at
  // 23:00 on the 13th.
  return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

MasterlistMatch ler_masterlist(std::string_view body, std::string_view ip, std::uint16_t porta,
                               std::chrono::system_clock::time_point agora) {
  const auto parsed = parse_json(body);
  if (!parsed || !parsed->is_array()) return {};
  for (const json& element : *parsed) {
    if (!element.is_object()) continue;
    const auto element_ip = element.find("ip");
    if (element_ip == element.end() || !element_ip->is_string() ||
        element_ip->get_ref<const std::string&>() != ip) {
      continue;
    }
    const auto element_port = element.find("port");
    // An empty optional compares unequal to porta, so a port given as text or with a fraction
    // skips the element just as another port does.
    if (element_port == element.end() || non_negative_integer(*element_port) != porta) continue;
    return MasterlistMatch{.jogadores = count_member(element, "current_players"),
                           .maximo = count_member(element, "max_players"),
                           .fresco = heartbeat_fresh(element, agora)};
  }
  return {};
}

HttpLimits masterlist_limits() {
  return HttpLimits{.connect = std::chrono::seconds(4),
                    .between_reads = std::nullopt,
                    .overall = milliseconds(4500)};
}

MasterlistMatch consultar_masterlist(HttpAgent& agent, const std::string& url,
                                     const std::string& ip, std::uint16_t porta,
                                     const Clock& clock) {
  const HttpRequest request{.method = "GET", .url = url, .limits = masterlist_limits()};
  const auto answer = fetch(agent, request, kMaxMasterlist);
  if (!answer || answer->status >= 400 || !answer->complete || answer->truncated) return {};
  // The wall time is read after the answer has arrived, so the heartbeat's age includes the time
  // the request took.
  return ler_masterlist(answer->body, ip, porta, clock.wall());
}

std::expected<StatusResult, std::string> status_servidor(StatusSources sources) {
  // The refresh comes first so that the entry read next can reflect it. The entry is then a local
  // copy, which keeps the probe, the masterlist lookup and the result on the same server.
  sources.servers.atualizar_lista_publica(sources.site);
  const ServerEntry entrada = sources.servers.servidor_atual();
  const std::string ip = sources.hosts.resolver_host(entrada.host, entrada.porta);

  StatusResult result;
  result.endereco = entrada.host + ":" + std::to_string(entrada.porta);
  result.servidor = entrada.id;

  // The probe reports through a promise it shares with this thread, so nothing it touches
  // belongs to this frame: the thread may outlive it only in the sense of ending just after.
  auto sonda = std::make_shared<std::promise<std::optional<std::uint32_t>>>();
  auto resultado_da_sonda = sonda->get_future();
  try {
    // The address and port are copied and the promise is shared, but the clock is held by
    // reference and must outlive the thread.
    sources.threads.start(
        [sonda, ip, porta = entrada.porta, &clock = sources.clock](std::stop_token stop) {
          std::optional<std::uint32_t> ms;
          try {
            ms = sondar(ip, porta, clock, stop);
          } catch (...) {
            ms.reset();  // a probe that ended abnormally failed
          }
          // Reached after success and failure alike, so the get below is not left waiting.
          sonda->set_value(ms);
        });
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }

  const MasterlistMatch lista =
      consultar_masterlist(sources.agent, sources.masterlist, ip, entrada.porta, sources.clock);

  try {
    // Blocks until the probe reports. get throws if the promise was dropped without a value, which
    // then counts as a failed probe.
    result.ping_ms = resultado_da_sonda.get();
  } catch (...) {
    result.ping_ms.reset();
  }
  // Either source is enough: a failed probe with a fresh heartbeat gives online with a null ping.
  // The counts are copied even from a stale entry, so an offline answer can still carry them.
  result.online = result.ping_ms.has_value() || lista.fresco;
  result.jogadores = lista.jogadores;
  result.maximo = lista.maximo;
  return result;
}

}  // namespace morvala
