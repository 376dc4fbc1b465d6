#include "peer_ports.h"

#include <charconv>
#include <map>

namespace morvala::test {

namespace {

constexpr std::string_view kOpen = "{porta:";

bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::expected<std::map<std::string, std::string, std::less<>>, std::string> parse_ports(
    std::string_view ports) {
  std::map<std::string, std::string, std::less<>> parsed;
  while (!ports.empty()) {
    const std::size_t comma = ports.find(',');
    const std::string_view entry = ports.substr(0, comma);
    ports = comma == std::string_view::npos ? std::string_view() : ports.substr(comma + 1);
    const std::size_t equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    const std::string_view number =
        equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), port);
    if (!valid_name(name) || number.empty() || error != std::errc() ||
        end != number.data() + number.size() || port == 0 || port > 65535) {
      return std::unexpected("malformed entry \"" + std::string(entry) + "\" in " +
                             kPeerPortsVariable + " (NAME=PORT,NAME=PORT)");
    }
    if (!parsed.emplace(std::string(name), std::to_string(port)).second) {
      return std::unexpected(std::string(kPeerPortsVariable) + " names \"" + std::string(name) +
                             "\" twice");
    }
  }
  return parsed;
}

}  // namespace

std::string peer_ports_text(const PeerPorts& ports) {
  std::string text;
  for (const auto& [name, port] : ports) {
    if (!text.empty()) text += ',';
    text += name + "=" + std::to_string(port);
  }
  return text;
}

std::string peer_ports_variable(const PeerPorts& ports) {
  return std::string(kPeerPortsVariable) + "=" + peer_ports_text(ports);
}

std::expected<std::string, std::string> fill_peer_ports(std::string_view text,
                                                        std::string_view ports) {
  const auto parsed = parse_ports(ports);
  if (!parsed) return std::unexpected(parsed.error());
  std::string filled;
  filled.reserve(text.size());
  while (true) {
    const std::size_t open = text.find(kOpen);
    filled += text.substr(0, open);
    if (open == std::string_view::npos) return filled;
    const std::size_t close = text.find('}', open);
    const std::string_view name =
        close == std::string_view::npos
            ? text.substr(open + kOpen.size())
            : text.substr(open + kOpen.size(), close - open - kOpen.size());
    if (close == std::string_view::npos || !valid_name(name)) {
      return std::unexpected("a port name in the configuration is not closed or not a name: " +
                             std::string(text.substr(open, 40)));
    }
    const auto port = parsed->find(name);
    if (port == parsed->end()) {
      return std::unexpected("no port given for {porta:" + std::string(name) + "}: set " +
                             kPeerPortsVariable + " (" + std::string(name) + "=PORT,...)");
    }
    filled += port->second;
    text.remove_prefix(close + 1);
  }
}

std::string with_loopback_ports(
    std::string_view text, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& from_to) {
  // One pass over the text, so a recorded port that is another live one is not written twice.
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t digits = std::string_view::npos;
    for (const std::string_view host : {"127.0.0.1:", "localhost:"}) {
      if (text.substr(at).starts_with(host)) digits = at + host.size();
    }
    if (digits == std::string_view::npos) {
      out += text[at++];
      continue;
    }
    std::size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    out.append(text, at, digits - at);
    const std::string number(text.substr(digits, end - digits));
    std::string port = number;
    for (const auto& [from, to] : from_to) {
      if (number == std::to_string(from)) port = std::to_string(to);
    }
    out += port;
    at = end;
  }
  return out;
}

}  // namespace morvala::test
