// The masterlist's answer body for the current server, and the heartbeat text alone. The
// heartbeat's time is checked against the standard calendar: fields out of their ranges count on
// into the next (or back into the previous) unit; the masterlist's freshness follows from it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"
#include "servidor/status.h"

namespace {

using namespace std::chrono;

constexpr std::string_view kIp = "10.0.0.5";
constexpr std::uint16_t kPorta = 27014;
const sys_seconds kAgora = sys_days{2025y / May / 1} + hours(12);

// An optionally signed decimal field, as the heartbeat's pattern reads it.
std::optional<std::int64_t> field(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

// "YYYY-MM-DDTHH:MM:SS" in UTC through std::chrono's calendar, months outside 1 to 12 carried
// into the year, days outside the month counted from its first day.
std::optional<std::int64_t> reference_time(std::string_view text) {
  if (text.size() < 19) return std::nullopt;
  const auto y = field(text.substr(0, 4));
  const auto m = field(text.substr(5, 2));
  const auto d = field(text.substr(8, 2));
  const auto h = field(text.substr(11, 2));
  const auto mi = field(text.substr(14, 2));
  const auto s = field(text.substr(17, 2));
  if (!y || !m || !d || !h || !mi || !s) return std::nullopt;
  const std::int64_t carry = floor_div(*m - 1, 12);
  const auto month_start = sys_days{year(static_cast<int>(*y + carry)) /
                                    month(static_cast<unsigned>(*m - 1 - carry * 12 + 1)) / 1};
  const sys_seconds at = month_start + days(*d - 1) + hours(*h) + minutes(*mi) + seconds(*s);
  return at.time_since_epoch().count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The whole input as the masterlist's body.
  (void)morvala::ler_masterlist(input, kIp, kPorta, kAgora);

  // The whole input as a heartbeat text.
  const auto ping = morvala::ler_last_ping(input);
  const auto expected = reference_time(input);
  if (ping != expected) __builtin_trap();

  // ... and inside an entry for this server: fresh exactly when less than 120 s old.
  if (morvala::valid_utf8(input)) {
    const morvala::json entry = {
        {"ip", kIp}, {"port", kPorta}, {"current_players", 3}, {"last_ping", std::string(input)}};
    const std::string body = morvala::json::array({entry}).dump();
    const auto lida = morvala::ler_masterlist(body, kIp, kPorta, kAgora);
    const bool fresco = expected && kAgora.time_since_epoch().count() - *expected < 120;
    if (lida.jogadores != 3u || lida.maximo || lida.fresco != fresco) __builtin_trap();
  }
  return 0;
}
