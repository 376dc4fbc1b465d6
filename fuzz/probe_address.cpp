// The probe's address text, "a.b.c.d:port": an accepted text is exactly the four parts written
// without leading zeros, a colon and the port's digits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "servidor/status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto endpoint = morvala::ler_endereco(input);
  if (!endpoint) return 0;
  std::string address;
  for (const std::uint8_t part : endpoint->address) {
    if (!address.empty()) address += '.';
    address += std::to_string(part);
  }
  address += ':';
  if (!input.starts_with(address)) __builtin_trap();
  const std::string_view port = input.substr(address.size());
  if (port.empty() || port.size() > 5) __builtin_trap();
  std::uint32_t value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') __builtin_trap();
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value != endpoint->port) __builtin_trap();
  // Its canonical text reads back the same.
  const auto again = morvala::ler_endereco(address + std::to_string(endpoint->port));
  if (!again || again->address != endpoint->address || again->port != endpoint->port) {
    __builtin_trap();
  }
  return 0;
}
