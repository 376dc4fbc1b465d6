#pragma once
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

}  // namespace morvala
