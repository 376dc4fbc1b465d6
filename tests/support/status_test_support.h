#pragma once
// Pieces shared by the status tests: heartbeats written as the masterlist writes them, and
// masterlist entries.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/json.h"

namespace morvala::test {

// "YYYY-MM-DDTHH:MM:SS" of a UTC time, followed by `suffix` (".123Z", "+02:00"...).
inline std::string utc_text(std::chrono::system_clock::time_point when,
                            const std::string& suffix = "") {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text + suffix;
}

// One masterlist element as the masterlist lists a server.
inline json masterlist_entry(const std::string& ip, json port, json current, json max,
                             json last_ping) {
  return json{{"name", "Morvala RP"},
              {"ip", ip},
              {"port", std::move(port)},
              {"current_players", std::move(current)},
              {"max_players", std::move(max)},
              {"last_ping", std::move(last_ping)},
              {"version", "1.15.1"}};
}

}  // namespace morvala::test
