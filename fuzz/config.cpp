// The embedded configuration text: parse_app_config answers a record or an error, never throws.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/app_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto config =
      morvala::parse_app_config(std::string_view(reinterpret_cast<const char*>(data), size));
  if (config) (void)config->site.url.size();
  return 0;
}
