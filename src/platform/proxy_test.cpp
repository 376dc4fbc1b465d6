// The proxy rule (the variables curl reads, Windows' lists, the proxy's address) and the HTTP
// agent and the websocket client through a loopback CONNECT proxy.
#include "platform/proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "connect_proxy.h"
#include "platform/http_agent.h"
#include "platform/websocket.h"
#include "test_server.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::ConnectProxy;
using test::Reply;
using test::TestServer;

const TlsTrust kTrust{std::string(test::test_ca_pem())};

Environment table(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// The proxy a choice names, as an address without credentials ("invalido" for an invalid one).
std::optional<std::string> url_of(const std::optional<ProxyChoice>& choice) {
  if (!choice) return std::nullopt;
  if (choice->invalid) return "invalido";
  return proxy_url(choice->address);
}

TEST(Proxy, TheVariablesAreReadAsCurlReadsThem) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* url;
    std::optional<std::string> proxy;
  };
  const std::string site = "https://morvala.com.br/api/eu";
  const Case cases[] = {
      {"none set", {}, "https://morvala.com.br/api/eu", std::nullopt},
      {"https_proxy",
       {{"https_proxy", "http://p:3128"}},
       "https://morvala.com.br/x",
       "http://p:3128"},
      {"lower case first",
       {{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}},
       "https://morvala.com.br/",
       "http://a:1"},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://b:2"}}, "https://morvala.com.br/", "http://b:2"},
      {"a websocket goes as https",
       {{"https_proxy", "http://p:3128"}},
       "wss://morvala.com.br/api/fila/ao-vivo",
       "http://p:3128"},
      {"http_proxy is not for https",
       {{"http_proxy", "http://h:80"}},
       "https://morvala.com.br/",
       std::nullopt},
      {"http_proxy for http",
       {{"http_proxy", "http://h:80"}},
       "http://morvala.com.br/",
       "http://h:80"},
      {"HTTP_PROXY is never read",
       {{"HTTP_PROXY", "http://h:80"}},
       "http://morvala.com.br/",
       std::nullopt},
      {"all_proxy when the scheme has none",
       {{"all_proxy", "http://t:9"}},
       "https://morvala.com.br/",
       "http://t:9"},
      {"ALL_PROXY", {{"ALL_PROXY", "http://t:9"}}, "http://morvala.com.br/", "http://t:9"},
      {"the scheme's own first",
       {{"all_proxy", "http://t:9"}, {"https_proxy", "http://p:1"}},
       "https://morvala.com.br/",
       "http://p:1"},
      {"an empty value is unset",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "http://b:2"}},
       "https://morvala.com.br/",
       "http://b:2"},
      {"no_proxy names the host",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "morvala.com.br"}},
       "https://morvala.com.br/",
       std::nullopt},
      {"no_proxy covers subdomains",
       {{"https_proxy", "http://p:1"}, {"NO_PROXY", ".com.br"}},
       "https://arquivos.morvala.com.br/z",
       std::nullopt},
      {"no_proxy before NO_PROXY",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "outro.net"}, {"NO_PROXY", "*"}},
       "https://morvala.com.br/",
       "http://p:1"},
      {"no_proxy names another host",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "outro.net"}},
       "https://morvala.com.br/",
       "http://p:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(url_of(proxy_from_environment(table(c.env))(c.url)), c.proxy);
  }
}

TEST(Proxy, NoProxyEntries) {
  struct Case {
    const char* list;
    const char* host;
    bool names;
  };
  const Case cases[] = {
      {"*", "morvala.com.br", true},
      {"morvala.com.br", "morvala.com.br", true},
      {"MORVALA.com.br", "morvala.COM.br", true},
      {"morvala.com.br", "site.morvala.com.br", true},
      {".morvala.com.br", "morvala.com.br", true},
      {"morvala.com.br.", "morvala.com.br", true},
      {"vala.com.br", "morvala.com.br", false},
      {"outro.net, morvala.com.br", "morvala.com.br", true},
      {"outro.net morvala.com.br", "morvala.com.br", true},
      {"outro.net,,", "morvala.com.br", false},
      {"*.morvala.com.br", "site.morvala.com.br", false},  // curl has no wildcards but "*"
      {"127.0.0.1", "127.0.0.1", true},
      {"0.0.1", "127.0.0.1", false},  // an address is never a name's suffix
      {"127.0.0.0/8", "127.4.5.6", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"192.168.1.0/33", "192.168.1.1", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"[::1]", "::1", true},
      {"", "morvala.com.br", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(no_proxy_names(c.list, c.host), c.names);
  }
}

TEST(Proxy, WindowsListsAndBypass) {
  EXPECT_EQ(proxy_from_list("proxy.escola:8080", "https"), "http://proxy.escola:8080");
  EXPECT_EQ(proxy_from_list("http=h:80;https=s:443", "https"), "http://s:443");
  EXPECT_EQ(proxy_from_list("http=h:80 https=s:443", "http"), "http://h:80");
  EXPECT_EQ(proxy_from_list("http=h:80", "https"), std::nullopt);
  EXPECT_EQ(proxy_from_list("HTTPS=s:1;geral:2", "https"), "http://s:1");
  EXPECT_EQ(proxy_from_list("", "https"), std::nullopt);
  EXPECT_EQ(proxy_from_list("http://p:3", "https"), "http://p:3");

  struct Case {
    const char* list;
    const char* host;
    bool names;
  };
  const Case cases[] = {
      {"<local>", "intranet", true},
      {"<local>", "morvala.com.br", false},
      {"*.morvala.com.br", "arquivos.morvala.com.br", true},
      {"*.morvala.com.br", "morvala.com.br", false},
      {"outro.net;*.COM.BR", "morvala.com.br", true},
      {"127.*", "127.0.0.1", true},
      {"https://morvala.com.br", "morvala.com.br", true},
      {"", "morvala.com.br", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(bypass_names(c.list, c.host), c.names);
  }
}

TEST(Proxy, AddressesTakenApart) {
  struct Case {
    const char* text;
    std::optional<ProxyAddress> address;
  };
  const auto address = [](std::string scheme, std::string host, std::string port,
                          std::string user = {}, std::string password = {}) {
    return std::optional<ProxyAddress>(ProxyAddress{
        std::move(scheme), std::move(host), std::move(port), std::move(user), std::move(password)});
  };
  const Case cases[] = {
      {"http://proxy:3128", address("http", "proxy", "3128")},
      {"proxy:3128", address("http", "proxy", "3128")},
      {"proxy", address("http", "proxy", "1080")},
      {"HTTP://proxy:3128/", address("http", "proxy", "3128")},
      {"https://proxy", address("https", "proxy", "443")},
      {"http://ana:s%40nha%3A1@proxy:8080", address("http", "proxy", "8080", "ana", "s@nha:1")},
      {"http://ana@proxy:8080", address("http", "proxy", "8080", "ana", "")},
      {"socks5://[::1]:1080", address("socks5", "::1", "1080")},
      // A user or password with what an address would take as its end, written as is.
      {"http://ana:Senha/Secreta9@127.0.0.1:3128",
       address("http", "127.0.0.1", "3128", "ana", "Senha/Secreta9")},
      {"http://ana:S?e#n@h/a@proxy:3128/", address("http", "proxy", "3128", "ana", "S?e#n@h/a")},
      {"http://ana:p%2Fa%25ss%zz@proxy", address("http", "proxy", "1080", "ana", "p/a%ss%zz")},
      {"http://:semusuario@proxy:8", address("http", "proxy", "8", "", "semusuario")},
      // A "://" inside the credentials of an address without a scheme is no scheme's end.
      {"ana:Senha://Secreta9@proxy:3128",
       address("http", "proxy", "3128", "ana", "Senha://Secreta9")},
      {"SOCKS5H://proxy", address("socks5h", "proxy", "1080")},
      {"ana://Secreta9@proxy:3128", std::nullopt},  // no proxy has that scheme
      {"ftp://proxy:21", std::nullopt},
      {"http://proxy:0", std::nullopt},
      {"http://proxy:65536", std::nullopt},
      {"http://ana:Senha@proxy:99999", std::nullopt},
      {"http://proxy:80x", std::nullopt},
      {"http://:3128", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://[proxy]:1", std::nullopt},
      {"http://ana:Senha/Secreta9", std::nullopt},  // no "@": "Senha" is no port
      {"http://pro xy:3128", std::nullopt},
      {"http://pro%78y:3128", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_proxy_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.address.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->scheme, c.address->scheme);
    EXPECT_EQ(parsed->host, c.address->host);
    EXPECT_EQ(parsed->port, c.address->port);
    EXPECT_EQ(parsed->user, c.address->user);
    EXPECT_EQ(parsed->password, c.address->password);
  }
  // What a connection library and a text are given: never the user or the password.
  const auto parsed = parse_proxy_address("http://ana:s%40nha@[::1]:3128");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(proxy_url(*parsed), "http://[::1]:3128");
  EXPECT_EQ(proxy_host(*parsed), "[::1]:3128");
  EXPECT_EQ(proxy_host(*parse_proxy_address("ana:x@proxy.escola")), "proxy.escola:1080");
  EXPECT_TRUE(proxy_choice("http://ana:Senha@proxy:99999").invalid);
  EXPECT_EQ(proxy_choice("http://ana:Senha@proxy:9").address.password, "Senha");
}

// An agent whose rule sends every address to `proxy`, except those `no_proxy` names.
std::unique_ptr<HttpAgent> agent_through(const std::string& proxy,
                                         const std::string& no_proxy = {}) {
  return make_http_agent(
      {.trust = kTrust,
       .proxy = proxy_from_environment(table({{"https_proxy", proxy}, {"no_proxy", no_proxy}}))});
}

std::string authority(const TestServer& server) {
  return "127.0.0.1:" + std::to_string(server.port());
}

TEST(Proxy, TheAgentGoesThroughTheTunnelUnlessNoProxyNamesTheHost) {
  TestServer server;
  server.on("GET", "/api/eu", Reply::json(200, R"({"ok":true})"));
  ConnectProxy proxy;

  const auto through = fetch(*agent_through(proxy.url()), {.url = server.url() + "/api/eu"});
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(through->body, R"({"ok":true})");
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{authority(server)});
  EXPECT_EQ(server.requests_to("/api/eu").size(), 1u);
  EXPECT_GT(proxy.requests().at(0).up, 0u);

  for (const std::string no_proxy : {"127.0.0.1", "*", "127.0.0.0/8"}) {
    SCOPED_TRACE(no_proxy);
    const auto direct =
        fetch(*agent_through(proxy.url(), no_proxy), {.url = server.url() + "/api/eu"});
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->status, 200);
  }
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(server.requests_to("/api/eu").size(), 4u);

  // Without a rule nothing goes to a proxy, whatever the environment says.
  const auto plain = make_http_agent({.trust = kTrust});
  ASSERT_TRUE(fetch(*plain, {.url = server.url() + "/api/eu"}));
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(Proxy, RefusalsPasswordsAndCuts) {
  TestServer server;
  server.on("GET", "/grande", Reply{.body = std::string(200000, 'x')});
  struct Case {
    const char* name;
    ConnectProxy::Options options;
    bool with_credentials;
    bool answered;        // the status line arrived
    bool asked_password;  // proxy_auth_required
  };
  const Case cases[] = {
      {"refused", {.mode = ConnectProxy::Mode::refuse}, false, false, false},
      {"asks for a password", {.mode = ConnectProxy::Mode::ask_password}, false, false, true},
      {"needs credentials, none given", {.credentials = "ana:s@nha"}, false, false, true},
      {"needs credentials, given", {.credentials = "ana:s@nha"}, true, true, false},
      {"cut in the TLS handshake",
       {.mode = ConnectProxy::Mode::cut, .cut_after = 100},
       false,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectProxy proxy(c.options);
    std::string address = proxy.url();
    if (c.with_credentials) address.insert(7, "ana:s%40nha@");
    const auto answer = fetch(*agent_through(address), {.url = server.url() + "/grande"});
    ASSERT_GE(proxy.requests().size(), 1u);
    if (c.answered) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->complete);
      EXPECT_EQ(answer->body.size(), 200000u);
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error() == kProxyAskedPassword, c.asked_password) << answer.error();
  }
  // The failure itself says so, for callers that tell it apart from any other.
  ConnectProxy asking({.mode = ConnectProxy::Mode::ask_password});
  const auto failed = agent_through(asking.url())->stream({.url = server.url() + "/grande"}, {});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().proxy_auth_required);
  EXPECT_FALSE(failed.error().stopped);
}

TEST(Proxy, TheWebsocketTunnelsThroughTheSameRule) {
  TestServer server;
  constexpr const char* kPath = "/api/fila/ao-vivo";
  server.on_websocket(kPath);
  const std::string url = server.websocket_url() + kPath;

  ConnectProxy proxy({.credentials = "ana:senha"});
  const auto rule = [&](const std::string& address) {
    return proxy_from_environment(table({{"https_proxy", address}}));
  };
  auto socket =
      connect_websocket(url, {{"Authorization", "Bearer chave"}}, kTrust, {},
                        rule("http://ana:senha@127.0.0.1:" + std::to_string(proxy.port())));
  ASSERT_TRUE(socket) << socket.error();
  ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kPath) == 1; }));
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{authority(server)});
  EXPECT_EQ(proxy.requests().at(0).header("Proxy-Authorization"), "Basic YW5hOnNlbmhh");
  EXPECT_EQ(server.websockets(kPath).at(0).handshake.header("Authorization"), "Bearer chave");
  ASSERT_TRUE((*socket)->send_text("estado"));
  ASSERT_TRUE(server.wait_for([&] { return !server.websockets(kPath).at(0).received.empty(); }));

  const auto refused = connect_websocket(url, {}, kTrust, {}, rule(proxy.url()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kProxyAskedPassword);

  ConnectProxy forbidding({.mode = ConnectProxy::Mode::refuse});
  const auto forbidden = connect_websocket(url, {}, kTrust, {}, rule(forbidding.url()));
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error(), "o proxy recusou a conexão (403)");

  const auto socks = connect_websocket(url, {}, kTrust, {}, rule("socks5://127.0.0.1:1"));
  ASSERT_FALSE(socks);
  EXPECT_EQ(server.websockets_accepted(kPath), 1u);
}

}  // namespace
}  // namespace morvala
