#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace morvala {

// The host part of an absolute URL: between "://" and the first "/", ":", "?" or "#".
constexpr std::string_view url_host(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  return url.substr(0, url.find_first_of("/:?#"));
}

static_assert(url_host("https://morvala.com.br") == "morvala.com.br");
static_assert(url_host("https://127.0.0.1:8443/x") == "127.0.0.1");

// The form of an http(s) address handed to the system browser: nothing when it is not http(s) or
// holds a space or a control character (no parsing could say what such an address means);
// otherwise the address with every byte that may not stand in a URI as it is (non-ASCII bytes,
// quotes, angle brackets, backslash, braces, "|", "^", "`") percent-encoded, so the opener only
// ever receives printable ASCII that it passes on as one address.
std::optional<std::string> address_for_browser(std::string_view url);

}  // namespace morvala
