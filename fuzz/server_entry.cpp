// One server entry from the site or the list file: taken only when every field is sound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servidor/server_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value =
      morvala::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const auto entry = morvala::ler_entrada(*value, ".morvala.com.br");
  if (entry &&
      (entry->porta == 0 || entry->id.empty() || !entry->host.ends_with(".morvala.com.br"))) {
    __builtin_trap();
  }
  return 0;
}
