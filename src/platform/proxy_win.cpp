// The user's proxy settings through WinHTTP, read once when the rule is made: a fixed proxy with
// its bypass list, or an automatic configuration script or detection, asked once per scheme and
// host (the answer kept for the rest of the run) within a few seconds; one that gives no answer
// in that time, or fails, is not asked again this run. A proxy that wants a password finds it in
// the Credential Manager: a generic credential whose address is the proxy's host (or host:port).
#include <windows.h>
// After windows.h, which they need.
#include <wincred.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

// The proxy at `address` taken apart, with the user and password the Credential Manager keeps
// for it when the address carries none.
ProxyChoice with_stored_credentials(const std::string& address) {
  ProxyChoice choice = proxy_choice(address);
  if (choice.invalid || !choice.address.user.empty()) return choice;
  const ProxyAddress& parsed = choice.address;
  for (const std::string& target : {parsed.host + ":" + parsed.port, parsed.host}) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(windows::widen(target).c_str(), CRED_TYPE_GENERIC, 0, &credential)) continue;
    choice.address.user =
        credential->UserName ? windows::narrow(credential->UserName) : std::string();
    // A generic credential's blob is the password as the Credential Manager stores it: UTF-16.
    const std::wstring secret(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                              credential->CredentialBlobSize / sizeof(wchar_t));
    choice.address.password = windows::narrow(secret);
    CredFree(credential);
    break;
  }
  return choice;
}

// WinHTTP's own limits for fetching a configuration script, in milliseconds (its defaults wait
// up to a minute for a connection and half a minute for each read); and how long a host waits
// for the whole answer, the script fetched and run or the network's detection done, whatever
// WinHTTP makes of its limits. Past it the host goes by the fixed settings (direct when there
// are none) and the automatic configuration is not asked again this run.
constexpr int kScriptResolveMs = 2000;
constexpr int kScriptConnectMs = 2000;
constexpr int kScriptSendMs = 2000;
constexpr int kScriptReceiveMs = 3000;
constexpr auto kAnswerLimit = std::chrono::seconds(5);

// One question to WinHTTP, shared with the thread that asks it, which may outlive the wait.
struct Question {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;  // the rest guarded by mutex, written before done
  bool ok = false;
  DWORD access = 0;
  std::string list;
  std::string bypass;
};

struct UserSettings {
  bool auto_detect = false;
  std::string auto_config_url;
  std::string proxy;   // the fixed proxy list
  std::string bypass;  // its bypass list
};

class WindowsProxy {
 public:
  explicit WindowsProxy(UserSettings settings) : settings_(std::move(settings)) {}

  std::optional<ProxyChoice> choose(std::string_view url) {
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
  std::optional<ProxyChoice> decide(const std::string& scheme, const std::string& host) {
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
    if (!proxy) return std::nullopt;
    return with_stored_credentials(*proxy);
  }

  // mutex_ held. The script's or the detection's answer for `url`: a proxy, direct (an empty
  // proxy), or nothing when it gave none in time (then the fixed settings decide, and it is not
  // asked again).
  std::optional<std::optional<std::string>> ask(const std::string& url) {
    if (automatic_failed_) return std::nullopt;
    const auto failed = [this] {
      automatic_failed_ = true;
      return std::nullopt;
    };
    if (!session_) {
      HINTERNET session = WinHttpOpen(L"Morvala", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
      if (!session) return failed();
      session_.reset(session, [](HINTERNET handle) { WinHttpCloseHandle(handle); });
      WinHttpSetTimeouts(session, kScriptResolveMs, kScriptConnectMs, kScriptSendMs,
                         kScriptReceiveMs);
    }
    auto question = std::make_shared<Question>();
    try {
      std::thread([question, session = session_, url = windows::widen(url),
                   config_url = windows::widen(settings_.auto_config_url),
                   auto_detect = settings_.auto_detect] {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (auto_detect) {
          options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
          options.dwAutoDetectFlags =
              WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        if (!config_url.empty()) {
          options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
          options.lpszAutoConfigUrl = config_url.c_str();
        }
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        const bool ok = WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info);
        std::string list = ok ? taken(info.lpszProxy) : std::string();
        std::string bypass = ok ? taken(info.lpszProxyBypass) : std::string();
        std::lock_guard lock(question->mutex);
        question->ok = ok;
        question->access = info.dwAccessType;
        question->list = std::move(list);
        question->bypass = std::move(bypass);
        question->done = true;
        question->answered.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      return failed();
    }
    std::unique_lock lock(question->mutex);
    if (!question->answered.wait_for(lock, kAnswerLimit, [&] { return question->done; }) ||
        !question->ok) {
      return failed();
    }
    if (question->access != WINHTTP_ACCESS_TYPE_NAMED_PROXY || question->list.empty() ||
        bypass_names(question->bypass, url_host_of(url))) {
      return std::optional<std::string>();
    }
    // A script may name several proxies in turn; the first is the one to use.
    return std::optional<std::string>(proxy_from_list(question->list, url_scheme_of(url)));
  }

  const UserSettings settings_;
  std::mutex mutex_;
  // Shared with the threads that ask it: one that outlived its wait still holds it.
  std::shared_ptr<void> session_;  // guarded by mutex_
  // The automatic configuration gave no answer in time once, or failed: not asked again.
  bool automatic_failed_ = false;  // guarded by mutex_
  // The proxy chosen for each scheme and host, kept for the run.
  std::map<std::string, std::optional<ProxyChoice>> chosen_;  // guarded by mutex_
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
