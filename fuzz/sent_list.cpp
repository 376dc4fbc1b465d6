// The sent list's text (`crashes-enviados.txt`) as the crash list reads it.
#include "crash/sent_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& id : morvala::parse_enviados(text)) {
    if (id.empty() || id.find('\n') != std::string_view::npos) __builtin_trap();
  }
  return 0;
}
