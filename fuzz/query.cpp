// The callback's query: names and values decoded, and always valid UTF-8 afterwards.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.h"
#include "site/login.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pairs =
      morvala::parse_query(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [name, value] : pairs) {
    if (!morvala::valid_utf8(name) || !morvala::valid_utf8(value)) __builtin_trap();
  }
  return 0;
}
