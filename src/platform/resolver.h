#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace morvala {

// The first IPv4 address, in the system resolver's order, of `host` (asked with `port`), in
// dotted decimal. Nothing when resolution fails or yields only IPv6 addresses. Blocking.
std::optional<std::string> resolve_ipv4(const std::string& host, std::uint16_t port);

}  // namespace morvala
