// The proxy settings the system gives: the first line is a proxy address or a list, the second a
// host, the rest a no_proxy or bypass list. An accepted address has a host of name or address
// characters only, a scheme a proxy has and a port of 1 to 65535 written without leading zeros,
// and the address without credentials that the connection is given reads back as the same proxy
// with no user or password; "*" as no_proxy names every host; a host named by its own exact name
// is named by no_proxy.
#include "platform/proxy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\n');
  const std::string_view address = input.substr(0, first);
  input.remove_prefix(first == std::string_view::npos ? input.size() : first + 1);
  const auto second = input.find('\n');
  const std::string_view host = input.substr(0, second);
  const std::string_view list =
      second == std::string_view::npos ? std::string_view() : input.substr(second + 1);

  if (const auto parsed = morvala::parse_proxy_address(address)) {
    if (parsed->host.empty() || parsed->port.empty() || parsed->port.size() > 5) __builtin_trap();
    if (parsed->port[0] == '0') __builtin_trap();
    unsigned value = 0;
    for (const char c : parsed->port) {
      if (c < '0' || c > '9') __builtin_trap();
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) __builtin_trap();
    constexpr std::string_view kSchemes[] = {"http",    "https",  "socks4",
                                             "socks4a", "socks5", "socks5h"};
    if (std::ranges::find(kSchemes, parsed->scheme) == std::end(kSchemes)) __builtin_trap();
    for (const char c : parsed->host) {
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == ':' ||
                           c == '%';
      if (!allowed) __builtin_trap();
    }
    const auto back = morvala::parse_proxy_address(morvala::proxy_url(*parsed));
    if (!back || back->scheme != parsed->scheme || back->host != parsed->host ||
        back->port != parsed->port || !back->user.empty() || !back->password.empty()) {
      __builtin_trap();
    }
  }
  if (const auto chosen = morvala::proxy_from_list(address, "https")) {
    if (chosen->find("://") == std::string::npos) __builtin_trap();
  }
  (void)morvala::bypass_names(list, host);
  const bool named = morvala::no_proxy_names(list, host);
  if (list == "*" && !named) __builtin_trap();
  const bool plain = !host.empty() && host.find_first_of(", \t\r\n/[]") == std::string_view::npos &&
                     host.front() != '.' && host.back() != '.';
  if (plain && !morvala::no_proxy_names(host, host)) __builtin_trap();
  const std::string url = "https://" + std::string(host) + "/";
  (void)morvala::url_host_of(url);
  return 0;
}
