#pragma once
// The system's proxy, for every connection the launcher makes to the outside world.
//
// A ProxyRule tells, for an address the launcher is about to reach, the proxy to go through or
// nothing to go direct. The proxy comes taken apart (scheme, host, port, and the user and
// password kept apart from them), parsed once when the settings are read: the user and password
// are handed to the connection on their own and never put back into an address, so no text that
// leaves the HTTP agent or the websocket client (an error, a log line) can carry them. The HTTP
// agent and the websocket client (an HTTP CONNECT tunnel before TLS) follow the same rule. The
// launcher reads the system's settings once at start (`system_proxy`): on Windows the user's
// settings through WinHTTP (a fixed proxy with its bypass list, or an automatic configuration
// script or detection, asked once per host within a few seconds; a password for the proxy
// comes from the Windows Credential Manager, a generic credential named after the proxy's
// host), elsewhere the variables curl reads. The game-port probe (raw TCP) and the loopback
// sign-in listener never use a proxy.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace morvala {

// A proxy address taken apart (user and password percent-decoded); no scheme means http, no
// port 1080, as curl has it.
struct ProxyAddress {
  std::string scheme;
  std::string host;  // an IPv6 address without its brackets
  std::string port;
  std::string user;
  std::string password;

  friend bool operator==(const ProxyAddress&, const ProxyAddress&) = default;
};

// The proxy a rule chose for an address. `invalid`: the settings name a proxy whose address
// cannot be read (a port past 65535, a character no host has): the connection then fails with
// kProxyInvalid rather than going direct, and nothing of that address reaches any text.
struct ProxyChoice {
  ProxyAddress address;
  bool invalid = false;

  friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

// What the player reads when the settings name a proxy whose address cannot be read.
inline constexpr std::string_view kProxyInvalid =
    "O endereço do proxy configurado no sistema não é válido. Corrija-o nas configurações de proxy "
    "e tente de novo.";

using ProxyRule = std::function<std::optional<ProxyChoice>(std::string_view url)>;

// The variables as curl reads them: for https and wss addresses `https_proxy`, else
// `HTTPS_PROXY`; for http ones `http_proxy` (lower case only); then `all_proxy`, else
// `ALL_PROXY`; none for a host that `no_proxy` (else `NO_PROXY`) names. An empty value counts as
// unset. The variables are read once, when the rule is made.
ProxyRule proxy_from_environment(const Environment& env);

// Whether a `no_proxy` value names `host`: "*" names every host; otherwise entries separated by
// commas or white space, each a name (which covers its subdomains; a leading dot is ignored) or
// an address (an IPv4 one may carry a "/bits" mask), compared without letter case.
bool no_proxy_names(std::string_view no_proxy, std::string_view host);

// Windows' forms. A proxy list is "host:port" for every scheme, or entries "scheme=host:port"
// separated by ";" or white space: the proxy for `scheme` ("https" falls back to an entry
// without a scheme). A bypass list holds entries separated by ";" or white space: "<local>" (a
// host name without a dot) and names or addresses where "*" stands for any run of characters.
std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme);
bool bypass_names(std::string_view bypass, std::string_view host);

// Takes a proxy address apart: "[scheme://][user[:password]@]host[:port][/]". The user and
// password run to the address's last "@", so one that holds "/", "?", "#" or "@" written as is
// stays in them; "%" escapes are decoded. Nothing when the host or the port is not one.
std::optional<ProxyAddress> parse_proxy_address(std::string_view address);

// The proxy's address without its user and password: "scheme://host:port" (an IPv6 host in
// brackets), what a connection library is given beside them.
std::string proxy_url(const ProxyAddress& address);

// "host:port" (an IPv6 host in brackets): what a text may say of a proxy.
std::string proxy_host(const ProxyAddress& address);

// The choice for an address as the settings give it: taken apart, or `invalid`.
ProxyChoice proxy_choice(std::string_view address);

// The scheme of an absolute address ("https", "wss", …) in lower case, and its host in lower
// case without brackets.
std::string url_scheme_of(std::string_view url);
std::string url_host_of(std::string_view url);

// The rule of the system's settings, read now (see above). `env` is read on Linux only.
ProxyRule system_proxy(const Environment& env);

}  // namespace morvala
