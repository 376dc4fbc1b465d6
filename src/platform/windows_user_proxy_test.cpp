// The user's proxy settings as Windows keeps them, read through WinHTTP. Run under Wine by
// tests/platform/user_proxy_wine.sh, which writes the settings with `wine reg add` first.
#include <gtest/gtest.h>

#include <cstdlib>

#include "connect_proxy.h"
#include "platform/environment.h"
#include "platform/http_agent.h"
#include "platform/proxy.h"
#include "platform/websocket.h"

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
  EXPECT_EQ(rule("https://morvala.test/api/launcher/eu"), expected);
  EXPECT_EQ(rule("wss://morvala.test/api/fila/ao-vivo"), expected);
  EXPECT_EQ(rule("https://arquivos.passa-direto.test/cliente.zip"), std::nullopt);  // bypass list
  EXPECT_EQ(rule("https://intranet/noticias.json"), std::nullopt);                  // <local>
  EXPECT_EQ(rule("https://127.0.0.1:8443/api/fila"), std::nullopt);  // loopback: always direct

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

}  // namespace
}  // namespace morvala
