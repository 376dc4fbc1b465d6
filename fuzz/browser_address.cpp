// Addresses on their way to the system browser: what passes is printable ASCII without a quote,
// and an address that was already clean passes unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto address = morvala::address_for_browser(url);
  if (!address) return 0;
  for (const char ch : *address) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '"') __builtin_trap();
  }
  if (morvala::address_for_browser(*address) != address) __builtin_trap();  // stable
  return 0;
}
