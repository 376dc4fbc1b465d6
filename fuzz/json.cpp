// Outside JSON (site answers, and the news, masterlist, manifest and crash files as they come):
// parse_json never throws, refuses deep nesting, and what it keeps survives a round trip.
#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = morvala::parse_json(text);
  if (!value) return 0;
  const std::string again = morvala::dump_json(*value);
  const auto reread = morvala::parse_json(again);
  // What is written back reads back, and writes the same text again.
  if (!reread || morvala::dump_json(*reread) != again) std::abort();
  return 0;
}
