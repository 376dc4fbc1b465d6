// The parts of the proxy rule that do not depend on the system: the variables curl reads, the
// lists of Windows' settings and the proxy's address.
#include "platform/proxy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace morvala {

namespace {

// Changes ASCII letters only and ignores the locale, so bytes of UTF-8 text pass through
// untouched.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The entries of a list separated by any of `separators`, empty ones left out.
std::vector<std::string_view> entries(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const auto end = list.find_first_of(separators);
    if (end != 0) out.push_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return out;
}

std::optional<std::array<std::uint8_t, 4>> ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> parts{};
  for (std::size_t i = 0; i < 4; ++i) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value > 255) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(value);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (i < 3) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return parts;
}

bool in_network(std::string_view host, std::string_view network) {
  const auto slash = network.find('/');
  const auto address = ipv4(host);
  const auto base = ipv4(network.substr(0, slash));
  unsigned bits = 0;
  const std::string_view mask = network.substr(slash + 1);
  const auto [end, error] = std::from_chars(mask.data(), mask.data() + mask.size(), bits);
  if (!address || !base || error != std::errc() || end != mask.data() + mask.size() ||
      mask.empty() || bits > 32) {
    return false;
  }
  const auto number = [](const std::array<std::uint8_t, 4>& a) {
    return std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 |
           std::uint32_t{a[3]};
  };
  // Shifting a 32-bit value by 32 is undefined, so "/0" gets its own case: nothing is kept and
  // every IPv4 host matches.
  const std::uint32_t keep = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (number(*address) & keep) == (number(*base) & keep);
}

// "*" for any run of characters (none included), compared as given.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // `star` is the last "*" seen and `resume` the text position where its run currently ends. On a
  // mismatch the run grows by one character and matching restarts after the star. With "*.lan" on
  // "a.lan.lan", the first ".lan" uses up the pattern too early, so the run grows until the last
  // ".lan" fits. Only the latest star needs retrying, as earlier ones already matched as early as
  // possible.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A "%" not followed by two hex digits stays as it is: "a%40b" becomes "a@b", while "50%" is
// unchanged.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The schemes a proxy's address may have, as libcurl takes them.
constexpr std::array<std::string_view, 6> kProxySchemes = {"http",    "https",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};

// A URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  return !text.empty() &&
         ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')) &&
         std::ranges::all_of(
             text, [](char c) { return ascii_alnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string url_scheme_of(std::string_view url) {
  const auto end = url.find("://");
  return end == std::string_view::npos ? std::string() : lower(url.substr(0, end));
}

std::string url_host_of(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  // The last "@" ends the user info, so one left unencoded in a password does not end up in the
  // host.
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) return lower(url.substr(1, url.find(']') - 1));
  return lower(url.substr(0, url.find(':')));
}

bool no_proxy_names(std::string_view no_proxy, std::string_view host_text) {
  const std::string host = lower(host_text);
  for (std::string_view entry : entries(no_proxy, ", \t\r\n")) {
    if (entry == "*") return true;
    std::string name = lower(entry);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
      name = name.substr(1, name.size() - 2);
    }
    while (name.starts_with('.')) name.erase(0, 1);
    while (name.ends_with('.')) name.pop_back();
    // An entry made of dots alone is now empty, and every host ends with an empty string, so it
    // must not reach the suffix test.
    if (name.empty()) continue;
    // A "/" marks a network, which is never compared as a name.
    if (name.find('/') != std::string::npos) {
      if (in_network(host, name)) return true;
      continue;
    }
    if (host == name) return true;
    // The dot before the suffix keeps "example.com" from covering "badexample.com". IPv4 hosts are
    // left out because their parts are not subdomains: "0.1" must not cover 10.0.0.1.
    if (host.size() > name.size() && host.ends_with(name) &&
        host[host.size() - name.size() - 1] == '.' && !ipv4(host)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme) {
  std::optional<std::string> generic;
  for (std::string_view entry : entries(list, "; \t\r\n")) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!generic) generic = std::string(entry);
      continue;
    }
    // An entry with nothing after "=" is skipped, leaving the general proxy in force.
    if (lower(entry.substr(0, equals)) == lower(scheme) && equals + 1 < entry.size()) {
      generic = std::string(entry.substr(equals + 1));
      break;
    }
  }
  if (!generic) return std::nullopt;
  if (generic->find("://") == std::string::npos) generic->insert(0, "http://");
  return generic;
}

bool bypass_names(std::string_view bypass, std::string_view host_text) {
  const std::string host = lower(host_text);
  for (std::string_view entry : entries(bypass, "; \t\r\n")) {
    std::string pattern = lower(entry);
    if (pattern == "<local>") {
      // The colon test keeps IPv6 addresses such as "::1", which have no dot, from counting as
      // local names.
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
      continue;
    }
    // The host compared here carries no scheme, so one written in the pattern is dropped before
    // matching.
    if (const auto scheme = pattern.find("://"); scheme != std::string::npos) {
      pattern.erase(0, scheme + 3);
    }
    if (wildcard_match(pattern, host)) return true;
  }
  return false;
}

std::optional<ProxyAddress> parse_proxy_address(std::string_view address) {
  ProxyAddress out;
  out.scheme = "http";
  // Only a scheme's characters before "://" make one: in "ana:se://nha@proxy" the "://" belongs
  // to the password. A scheme no proxy has ("ana://se@proxy") makes the address unreadable rather
  // than a name that texts (libcurl's messages) would carry.
  if (const auto end = address.find("://");
      end != std::string_view::npos && is_scheme(address.substr(0, end))) {
    out.scheme = lower(address.substr(0, end));
    if (std::ranges::find(kProxySchemes, out.scheme) == kProxySchemes.end()) return std::nullopt;
    address.remove_prefix(end + 3);
  }
  // A proxy's address has no use for an "@" after its host, so the last one ends the user and
  // password, whatever they hold: a password with an unencoded "/", "?" or "#" is still one.
  if (const auto at = address.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = address.substr(0, at);
    const auto colon = userinfo.find(':');
    out.user = percent_decoded(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) out.password = percent_decoded(userinfo.substr(colon + 1));
    address.remove_prefix(at + 1);
  }
  address = address.substr(0, address.find_first_of("/?#"));
  std::string_view port;
  if (address.starts_with('[')) {
    const auto close = address.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(address.substr(1, close - 1));
    address.remove_prefix(close + 1);
    if (address.starts_with(':'))
      port = address.substr(1);
    else if (!address.empty())
      return std::nullopt;
    const bool ipv6 =
        out.host.find(':') != std::string::npos && std::ranges::all_of(out.host, [](char c) {
          return ascii_alnum(c) || c == ':' || c == '.' || c == '%';
        });
    if (!ipv6) return std::nullopt;
  } else {
    const auto colon = address.find(':');
    out.host = std::string(address.substr(0, colon));
    if (colon != std::string_view::npos) port = address.substr(colon + 1);
    const bool name = std::ranges::all_of(
        out.host, [](char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
    if (!name) return std::nullopt;
  }
  if (out.host.empty()) return std::nullopt;
  if (port.empty()) {
    out.port = out.scheme == "https" ? "443" : "1080";
  } else {
    unsigned number = 0;
    if (!all_digits(port) || port.size() > 5 ||
        std::from_chars(port.data(), port.data() + port.size(), number).ec != std::errc() ||
        number == 0 || number > 65535) {
      return std::nullopt;
    }
    out.port = std::to_string(number);
  }
  return out;
}

std::string proxy_host(const ProxyAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + address.port;
}

std::string proxy_url(const ProxyAddress& address) {
  return address.scheme + "://" + proxy_host(address);
}

ProxyChoice proxy_choice(std::string_view address) {
  if (auto parsed = parse_proxy_address(address)) return ProxyChoice{std::move(*parsed)};
  return ProxyChoice{.invalid = true};
}

ProxyRule proxy_from_environment(const Environment& env) {
  const auto read = [&env](std::string_view name) -> std::optional<std::string> {
    auto value = env ? env(name) : std::nullopt;
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  const auto either = [&read](std::string_view first, std::string_view second) {
    auto value = read(first);
    return value ? value : read(second);
  };
  // Each proxy is taken apart once, here: its text is dropped after.
  const auto chosen = [](std::optional<std::string> text) -> std::optional<ProxyChoice> {
    if (!text) return std::nullopt;
    return proxy_choice(*text);
  };
  struct Variables {
    std::optional<ProxyChoice> https, http, all;
    std::optional<std::string> none;
  };
  Variables v{.https = chosen(either("https_proxy", "HTTPS_PROXY")),
              .http = chosen(read("http_proxy")),
              .all = chosen(either("all_proxy", "ALL_PROXY")),
              .none = either("no_proxy", "NO_PROXY")};
  return [v = std::move(v)](std::string_view url) -> std::optional<ProxyChoice> {
    if (v.none && no_proxy_names(*v.none, url_host_of(url))) return std::nullopt;
    const std::string scheme = url_scheme_of(url);
    if ((scheme == "https" || scheme == "wss") && v.https) return v.https;
    if ((scheme == "http" || scheme == "ws") && v.http) return v.http;
    return v.all;
  };
}

}  // namespace morvala
