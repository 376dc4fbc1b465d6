// The user's proxy settings through WinHTTP, read once when the rule is made: a fixed proxy with
// its bypass list, or an automatic configuration script or detection, asked once per scheme and
// host (the answer kept for the rest of the run). A proxy that wants a password finds it in the
// Credential Manager: a generic credential whose address is the proxy's host (or host:port).
#include <windows.h>
// After windows.h, which they need.
#include <wincred.h>
#include <winhttp.h>

#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/proxy.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

// Takes a string WinHTTP allocated: its UTF-8 text, and the memory given back.
std::string taken(LPWSTR text) {
  if (!text) return {};
  std::string out = windows::narrow(text);
  GlobalFree(text);
  return out;
}

// The user and password the Credential Manager keeps for the proxy at `address`, put into it.
std::string with_stored_credentials(const std::string& address) {
  const auto parsed = parse_proxy_address(address);
  if (!parsed || !parsed->user.empty()) return address;
  for (const std::string& target : {parsed->host + ":" + parsed->port, parsed->host}) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(windows::widen(target).c_str(), CRED_TYPE_GENERIC, 0, &credential)) continue;
    const std::string user =
        credential->UserName ? windows::narrow(credential->UserName) : std::string();
    // A generic credential's blob is the password as the Credential Manager stores it: UTF-16.
    const std::wstring secret(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                              credential->CredentialBlobSize / sizeof(wchar_t));
    const std::string password = windows::narrow(secret);
    CredFree(credential);
    return proxy_with_credentials(address, user, password);
  }
  return address;
}

struct SessionCloser {
  void operator()(HINTERNET session) const { WinHttpCloseHandle(session); }
};
using Session = std::unique_ptr<std::remove_pointer_t<HINTERNET>, SessionCloser>;

struct UserSettings {
  bool auto_detect = false;
  std::string auto_config_url;
  std::string proxy;   // the fixed proxy list
  std::string bypass;  // its bypass list
};

class WindowsProxy {
 public:
  explicit WindowsProxy(UserSettings settings) : settings_(std::move(settings)) {}

  std::optional<std::string> choose(std::string_view url) {
    const std::string scheme = url_scheme_of(url);
    const std::string host = url_host_of(url);
    // The scheme WinHTTP and the proxy lists know: a websocket goes the way of its https twin.
    const std::string web = scheme == "wss" ? "https" : scheme == "ws" ? "http" : scheme;
    std::lock_guard lock(mutex_);
    const std::string key = web + "://" + host;
    auto found = chosen_.find(key);
    if (found == chosen_.end()) found = chosen_.emplace(key, decide(web, host)).first;
    return found->second;
  }

 private:
  // mutex_ held.
  std::optional<std::string> decide(const std::string& scheme, const std::string& host) {
    // Windows never sends this computer's own addresses through the user's proxy (the implicit
    // "<-loopback>" rule), nor asks a script or the network's detection about them.
    if (host == "localhost" || host.starts_with("127.") || host == "[::1]" || host == "::1") {
      return std::nullopt;
    }
    std::optional<std::string> proxy;
    std::optional<std::optional<std::string>> automatic;
    if (settings_.auto_detect || !settings_.auto_config_url.empty()) {
      automatic = ask(scheme + "://" + host + "/");
    }
    if (automatic) {
      proxy = *automatic;
    } else if (!settings_.proxy.empty() && !bypass_names(settings_.bypass, host)) {
      proxy = proxy_from_list(settings_.proxy, scheme);
    }
    if (proxy) proxy = with_stored_credentials(*proxy);
    return proxy;
  }

  // mutex_ held. The script's or the detection's answer for `url`: a proxy, direct (an empty
  // proxy), or nothing when it gave none (then the fixed settings decide).
  std::optional<std::optional<std::string>> ask(const std::string& url) {
    if (!session_) {
      session_.reset(WinHttpOpen(L"Morvala", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session_) return std::nullopt;
    }
    const std::wstring config_url = windows::widen(settings_.auto_config_url);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings_.auto_detect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!config_url.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = config_url.c_str();
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(session_.get(), windows::widen(url).c_str(), &options, &info)) {
      return std::nullopt;
    }
    const std::string list = taken(info.lpszProxy);
    const std::string bypass = taken(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || list.empty() ||
        bypass_names(bypass, url_host_of(url))) {
      return std::optional<std::string>();
    }
    // A script may name several proxies in turn; the first is the one to use.
    return std::optional<std::string>(proxy_from_list(list, url_scheme_of(url)));
  }

  const UserSettings settings_;
  std::mutex mutex_;
  Session session_;  // guarded by mutex_
  // The proxy chosen for each scheme and host, kept for the run.
  std::map<std::string, std::optional<std::string>> chosen_;  // guarded by mutex_
};

}  // namespace

ProxyRule system_proxy(const Environment&) {
  // The settings are read once; the Credential Manager and any script when a host is first met.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  UserSettings settings{.auto_detect = config.fAutoDetect != FALSE,
                        .auto_config_url = taken(config.lpszAutoConfigUrl),
                        .proxy = taken(config.lpszProxy),
                        .bypass = taken(config.lpszProxyBypass)};
  auto proxy = std::make_shared<WindowsProxy>(std::move(settings));
  return [proxy](std::string_view url) { return proxy->choose(url); };
}

}  // namespace morvala
