// The user's proxy settings as Windows keeps them, read through WinHTTP. Run under Wine by
// tests/platform/user_proxy_wine.sh, which writes the settings with `wine reg add` first, and by
// tests/platform/user_proxy_script_wine.sh, whose case writes them itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>

#include "connect_proxy.h"
#include "platform/environment.h"
#include "platform/http_agent.h"
#include "platform/proxy.h"
#include "platform/websocket.h"
#include "tcp_peer.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;

TEST(WindowsUserProxy, TheUsersSettingsDecideWhereEachAddressGoes) {
  const char* port_text = std::getenv("MORVALA_USER_PROXY_PORT");
  if (!port_text) GTEST_SKIP() << "run by user_proxy_wine.sh, which writes the user's settings";
  const auto port = static_cast<std::uint16_t>(std::atoi(port_text));
  test::ConnectProxy proxy({.mode = test::ConnectProxy::Mode::refuse, .port = port});
  const std::string expected = "http://127.0.0.1:" + std::string(port_text);

  const ProxyRule rule = system_proxy(process_environment());
  ASSERT_TRUE(rule);
  const auto proxy_of = [&](std::string_view url) -> std::optional<std::string> {
    const auto chosen = rule(url);
    if (!chosen) return std::nullopt;
    return chosen->invalid ? "invalido" : proxy_url(chosen->address);
  };
  EXPECT_EQ(proxy_of("https://morvala.test/api/launcher/eu"), expected);
  EXPECT_EQ(proxy_of("wss://morvala.test/api/fila/ao-vivo"), expected);
  EXPECT_EQ(proxy_of("https://arquivos.passa-direto.test/cliente.zip"), std::nullopt);  // bypass
  EXPECT_EQ(proxy_of("https://intranet/noticias.json"), std::nullopt);                  // <local>
  EXPECT_EQ(proxy_of("https://127.0.0.1:8443/api/fila"), std::nullopt);  // loopback: direct

  // Real connections take the tunnel the settings name: the agent's and the websocket's.
  const auto agent = make_http_agent({.proxy = rule});
  const auto news = fetch(*agent, HttpRequest{.url = "https://noticias.morvala.test/v0/n.json",
                                              .limits = {.connect = 5s, .overall = 10s}});
  EXPECT_TRUE(!news || news->status != 200);
  const auto channel = connect_websocket("wss://morvala.test/api/fila/ao-vivo", {}, {}, {}, rule);
  EXPECT_FALSE(channel);
  EXPECT_EQ(proxy.targets(),
            (std::vector<std::string>{"noticias.morvala.test:443", "morvala.test:443"}));
}

// The current user's DefaultConnectionSettings record, as Windows' network settings write it,
// naming only an automatic configuration script; the record found before is put back at the end.
class ScriptSettings {
 public:
  explicit ScriptSettings(const std::string& script) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                    nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      before_.resize(size);
      RegQueryValueExW(key_, kValue, nullptr, nullptr, before_.data(), &size);
      had_ = true;
    }
    // Version, change counter, flags (1 direct, 4 the script), then the proxy list, the bypass
    // list and the script's address, each after its length: little-endian, ASCII.
    std::vector<BYTE> record;
    const auto number = [&](DWORD value) {
      for (int i = 0; i < 4; ++i) record.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    number(70), number(1), number(1 | 4), number(0), number(0);
    number(static_cast<DWORD>(script.size()));
    record.insert(record.end(), script.begin(), script.end());
    for (int i = 0; i < 4; ++i) number(0);
    written_ = RegSetValueExW(key_, kValue, 0, REG_BINARY, record.data(),
                              static_cast<DWORD>(record.size())) == ERROR_SUCCESS;
  }
  ~ScriptSettings() {
    if (had_) {
      RegSetValueExW(key_, kValue, 0, REG_BINARY, before_.data(),
                     static_cast<DWORD>(before_.size()));
    } else {
      RegDeleteValueW(key_, kValue);
    }
    RegCloseKey(key_);
  }
  bool written() const { return written_; }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
  HKEY key_ = nullptr;
  std::vector<BYTE> before_;
  bool had_ = false;
  bool written_ = false;
};

// An automatic configuration script at an address that takes the connection and never answers:
// the first host waits a few seconds at most (WinHTTP's own limits would hold it half a minute
// and more, under its lock, before the request's own limits start), then goes direct, and no
// later host asks the script again this run.
TEST(WindowsUserProxy, AScriptThatNeverAnswersCostsOneHostAFewSecondsThenEveryHostGoesDirect) {
  if (!std::getenv("MORVALA_USER_PROXY_SCRIPT")) {
    GTEST_SKIP() << "run by user_proxy_script_wine.sh: it writes the user's settings";
  }
  test::TcpPeer silent({.mode = test::TcpPeer::Mode::silent});
  const ScriptSettings settings("http://127.0.0.1:" + std::to_string(silent.port()) + "/proxy.pac");
  ASSERT_TRUE(settings.written());
  const ProxyRule rule = system_proxy(process_environment());
  ASSERT_TRUE(rule);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(rule("https://morvala.test/api/launcher/eu"), std::nullopt);
  const auto first = std::chrono::steady_clock::now() - started;
  EXPECT_GE(silent.connections(), 1u);  // the script's address was asked
  const std::size_t asked = silent.connections();
  EXPECT_LT(first, 20s);
  for (const char* url : {"https://noticias.morvala.test/v0/n.json", "wss://morvala.test/api/fila",
                          "https://arquivos.morvala.test/cliente.zip"}) {
    SCOPED_TRACE(url);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(rule(url), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  }
  EXPECT_EQ(silent.connections(), asked);
}

}  // namespace
}  // namespace morvala
