#pragma once
// The text of a local time both systems' local_time_text write, from the broken-down time.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace morvala {

// "2026-12-15T00:10:04.123-03:00" from the local fields, the milliseconds and the offset from
// UTC in minutes.
inline std::string iso_local_time(const std::tm& local, int millis, long offset_minutes) {
  const long hours = std::labs(offset_minutes) / 60 % 100;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, millis, offset_minutes < 0 ? '-' : '+', hours,
                std::labs(offset_minutes) % 60);
  return text;
}

}  // namespace morvala
