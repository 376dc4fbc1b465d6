/*
 * Drives SiteClient over real connections to a local test server and compares whole results,
 * either the JSON value or the exact CommandError. Two tables cover the request as the server
 * receives it and the translation of answers. The other tests cover failures below HTTP,
 * redirects, the life of the stored key, parallel calls and the time limits. Several of them also
 * look at what the server recorded, since a correct error alone does not prove that nothing was
 * sent.
 */
#include "site/site_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/identity.h"
#include "site_test_support.h"
#include "temp_folder.h"
#include "test_server.h"

namespace morvala {
namespace {

using test::agent;
using test::clear_protection;
using test::Reply;
using test::TempFolder;
using test::TestServer;

// Member order matters: the client is built from the folder's key store and the server's address,
// and holds a reference to `keys`. Being last, it is built after them and destroyed before them.
struct Fixture {
  TempFolder folder;
  KeyStore keys{folder.path(), clear_protection()};
  TestServer server;
  SiteClient client{server.url(), agent(), keys};
};

// The message names the host without its port, so one constant fits every test server, whatever
// port it listens on.
const CommandError kRede{0, "rede",
                         "Não foi possível falar com o 127.0.0.1. Confira a sua internet e tente "
                         "de novo."};
// Spelled out instead of taken from `resposta_ilegivel()`, so a change of the player's sentence
// there makes these tests fail.
const CommandError kResposta{
    0, "resposta",
    "O site respondeu algo que o launcher não entendeu. Tente de novo em alguns minutos."};
const CommandError kSemChave{401, "nao_autenticado", "Entre com o Discord pelo launcher."};

// Each case gives the call and the request the server must have seen. The optional columns also
// prove absence: a GET must carry no Content-Type, and an unauthenticated call no Authorization.
TEST(SiteClient, RequestShape) {
  struct Case {
    const char* name;
    Method method;
    const char* path;
    std::optional<json> body;
    bool authenticated;
    const char* method_seen;
    const char* body_seen;
    const char* content_type;  // nullptr: no Content-Type header
  };
  const Case cases[] = {
      {"GET unauthenticated", Method::get, "/v0/servidores.json", std::nullopt, false, "GET", "",
       nullptr},
      {"GET authenticated with a query", Method::get, "/api/fila?servidor=teste-1", std::nullopt,
       true, "GET", "", nullptr},
      {"POST without a body", Method::post, "/api/fila/entrar", std::nullopt, true, "POST", "{}",
       "application/json"},
      {"POST with a body", Method::post, "/api/launcher/token",
       json{{"codigo", "abc"}, {"verificador", "çé \"x\""}}, false, "POST",
       R"({"codigo":"abc","verificador":"çé \"x\""})", "application/json"},
  };
  Fixture f;
  // The key is stored for all the cases, so a missing Authorization header can only come from
  // `authenticated` being false, not from an empty store.
  ASSERT_TRUE(f.keys.save("chave-secreta"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the records of earlier cases would add up and the check for exactly one request
    // would fail from the second case on.
    f.server.clear_records();
    // Replies are registered by path alone: "/api/fila?servidor=teste-1" is registered as
    // "/api/fila". Without a "?", `find` gives npos and `substr` keeps the whole text. The check
    // on `target` below still wants the query.
    const std::string path = std::string(c.path).substr(0, std::string(c.path).find('?'));
    f.server.on(c.method_seen, path, Reply::json(200, R"({"ok":1})"));
    const auto result = f.client.request(c.method, c.path, c.body, c.authenticated);
    ASSERT_TRUE(result) << result.error().mensagem;
    EXPECT_EQ(*result, json({{"ok", 1}}));

    const auto seen = f.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method_seen);
    EXPECT_EQ(seen[0].target, c.path);
    EXPECT_EQ(seen[0].body, c.body_seen);
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    // The shell that runs: WebView2 on Windows, GTK on Linux.
#ifdef _WIN32
    EXPECT_EQ(seen[0].header("User-Agent"), "MorvalaLauncher-WebView2/" + std::string(kVersion));
#else
    EXPECT_EQ(seen[0].header("User-Agent"), "MorvalaLauncher-GTK/" + std::string(kVersion));
#endif
    EXPECT_EQ(seen[0].header("Content-Type"),
              c.content_type ? std::optional<std::string>(c.content_type) : std::nullopt);
    EXPECT_EQ(seen[0].header("Authorization"),
              c.authenticated ? std::optional<std::string>("Bearer chave-secreta") : std::nullopt);
  }
}

// One row for each way an answer can turn out. The rows with error statuses show that the code and
// the message fall back separately: a numeric `codigo` gives "http" but keeps "Conflito.", and an
// `erro` that is an array keeps the code "x" but gets the status sentence.
TEST(SiteClient, MappingTable) {
  struct Case {
    const char* name;
    Reply reply;
    std::expected<json, CommandError> expected;
  };
  Reply html = Reply{.status = 200,
                     .headers = {{"Content-Type", "text/html"}},
                     .body = "<html><body>oi</body></html>"};
  Reply html_403 = html;
  html_403.status = 403;
  Reply truncated = Reply::json(200, R"({"servidores":[1,2,3,4,5,6,7,8,9,10]})");
  // The full text is valid JSON, so only the cut in transit can make this case fail.
  truncated.action = Reply::Action::truncate;
  Reply closed;
  closed.action = Reply::Action::close;
  // About 200 KB nested 100,000 deep: refused as it is read, never built or copied.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The deepest nesting still accepted; it pins the limit from the allowed side, while `deep` lies
  // far beyond it.
  const std::string deepest_kept =
      std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  // Bodies past the cap: valid JSON that is too long, and one that never ends.
  const std::string long_json = "[\"" + std::string(SiteClient::kMaxAnswer, 'x') + "\"]";
  // No length is announced and the body never ends, so the client can finish early only by
  // counting what it has read. The copy with status 500 shows that the status sentence survives a
  // body that was given up.
  const Reply endless = Reply::streamed({.size = test::Stream::kNever, .announce_length = false});
  Reply endless_error = endless;
  endless_error.status = 500;
  // `long_json` is four bytes over the cap: kMaxAnswer letters plus two brackets and two quotes.
  // The 304 and 204 rows show that any status below 400 needs a JSON body to succeed, even where
  // HTTP allows none.
  const Case cases[] = {
      {"2xx JSON longer than the cap", Reply::json(200, long_json), std::unexpected(kResposta)},
      {"2xx endless chunked body", endless, std::unexpected(kResposta)},
      {"error status with an endless body", endless_error,
       std::unexpected(CommandError{500, "http", "O site respondeu com o erro 500."})},
      {"2xx nested 100,000 deep", Reply::json(200, deep), std::unexpected(kResposta)},
      {"2xx nested as deep as allowed", Reply::json(200, deepest_kept), *parse_json(deepest_kept)},
      {"error body nested 100,000 deep", Reply::json(400, deep),
       std::unexpected(CommandError{400, "http", "O site respondeu com o erro 400."})},
      {"closed without an answer", closed, std::unexpected(kRede)},
      {"2xx with JSON", Reply::json(200, R"({"a":[1,"b"]})"), json{{"a", {1, "b"}}}},
      {"2xx with a JSON scalar", Reply::json(201, "true"), json(true)},
      {"3xx that is not a redirect, with JSON", Reply::json(304, ""), std::unexpected(kResposta)},
      {"204 empty", Reply{.status = 204}, std::unexpected(kResposta)},
      {"2xx HTML", html, std::unexpected(kResposta)},
      {"2xx JSON with trailing garbage", Reply::json(200, "{} x"), std::unexpected(kResposta)},
      {"2xx body cut short", truncated, std::unexpected(kResposta)},
      {"2xx JSON with invalid UTF-8", Reply::json(200, "\"\xff\""), std::unexpected(kResposta)},
      {"403 with codigo and erro",
       Reply::json(403, R"({"codigo":"banida","erro":"Sua conta está bloqueada."})"),
       std::unexpected(CommandError{403, "banida", "Sua conta está bloqueada."})},
      {"403 with HTML", html_403,
       std::unexpected(CommandError{403, "http", "O site respondeu com o erro 403."})},
      {"numeric codigo", Reply::json(409, R"({"codigo":7,"erro":"Conflito."})"),
       std::unexpected(CommandError{409, "http", "Conflito."})},
      {"erro not a text", Reply::json(400, R"({"codigo":"x","erro":["a"]})"),
       std::unexpected(CommandError{400, "x", "O site respondeu com o erro 400."})},
      {"erro empty", Reply::json(403, R"({"codigo":"nao_autenticado","erro":""})"),
       std::unexpected(CommandError{403, "nao_autenticado", "O site respondeu com o erro 403."})},
      {"erro only spaces", Reply::json(500, R"({"codigo":"x","erro":" \n\t "})"),
       std::unexpected(CommandError{500, "x", "O site respondeu com o erro 500."})},
      {"error body an array", Reply::json(500, R"(["codigo","erro"])"),
       std::unexpected(CommandError{500, "http", "O site respondeu com o erro 500."})},
      {"error body empty", Reply{.status = 502},
       std::unexpected(CommandError{502, "http", "O site respondeu com o erro 502."})},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.server.on("GET", "/caso", c.reply);
    const auto result = f.client.request(Method::get, "/caso", std::nullopt, false);
    // Compared first because the branches below run only when both sides agree; reading the value
    // of a failed result would be undefined.
    EXPECT_EQ(result.has_value(), c.expected.has_value());
    if (result && c.expected) {
      EXPECT_EQ(*result, *c.expected);
    } else if (!result && !c.expected) {
      EXPECT_EQ(result.error(), c.expected.error());
    }
  }
}

// The inner scope destroys the server but keeps its address, which leaves a port where nothing
// listens.
TEST(SiteClient, UnreachablePortIsANetworkFailure) {
  std::string url;
  {
    TestServer gone;
    url = gone.url();
  }
  TempFolder folder;
  KeyStore keys(folder.path(), clear_protection());
  SiteClient client(url, agent(), keys);
  const auto result = client.request(Method::get, "/api/fila", std::nullopt, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRede);
}

// The server has a valid reply ready, so a client that accepted the certificate would succeed here
// instead of failing.
TEST(SiteClient, UntrustedCertificateIsANetworkFailure) {
  TempFolder folder;
  KeyStore keys(folder.path(), clear_protection());
  TestServer impostor({.untrusted = true});
  impostor.on("GET", "/v0/servidores.json", Reply::json(200, "{}"));
  SiteClient client(impostor.url(), agent(), keys);
  const auto result = client.request(Method::get, "/v0/servidores.json", std::nullopt, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRede);
  EXPECT_TRUE(impostor.requests().empty());  // nothing was sent over the refused connection
}

// The agent follows the redirect before `map_response` sees anything. If the 302 itself reached
// it, the empty body would end as `kResposta`.
TEST(SiteClient, RedirectsAreFollowed) {
  Fixture f;
  f.server.on("GET", "/antigo", Reply{.status = 302, .headers = {{"Location", "/novo"}}});
  f.server.on("GET", "/novo", Reply::json(200, R"({"novo":true})"));
  const auto result = f.client.request(Method::get, "/antigo", std::nullopt, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, json({{"novo", true}}));
  EXPECT_EQ(f.server.requests_to("/novo").size(), 1u);
}

// Zero connections, not just zero requests: the missing key is noticed before the agent is used at
// all.
TEST(SiteClient, NoStoredKeyFailsWithoutConnecting) {
  Fixture f;
  const auto result = f.client.request(Method::get, "/api/launcher/eu", std::nullopt, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kSemChave);
  EXPECT_EQ(f.server.connections(), 0u);
}

// The first call must report the site's own code and message, not the launcher's, although the key
// is erased on the way. Both the file and `load` are checked, so neither a leftover file nor a
// remembered key passes.
TEST(SiteClient, Unauthorised401OnAnAuthenticatedCallErasesTheKey) {
  Fixture f;
  ASSERT_TRUE(f.keys.save("chave-vencida"));
  f.server.on("GET", "/api/launcher/eu",
              Reply::json(401, R"({"codigo":"sessao_expirada","erro":"Entre de novo."})"));
  const auto first = f.client.request(Method::get, "/api/launcher/eu", std::nullopt, true);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), (CommandError{401, "sessao_expirada", "Entre de novo."}));
  EXPECT_FALSE(std::filesystem::exists(f.keys.file()));
  EXPECT_EQ(f.keys.load(), std::nullopt);

  // The second call must end in `authorization` with the local error, so the server's count may
  // not move.
  const auto requests_before = f.server.requests().size();
  const auto second = f.client.request(Method::post, "/api/fila/entrar", std::nullopt, true);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kSemChave);
  EXPECT_EQ(f.server.requests().size(), requests_before);
}

// Counterpart of the test above: the same status on a call made without the key must leave the key
// readable, file included.
TEST(SiteClient, Unauthorised401OnAnUnauthenticatedCallErasesNothing) {
  Fixture f;
  ASSERT_TRUE(f.keys.save("chave-boa"));
  f.server.on("POST", "/api/launcher/token", Reply::json(401, R"({"codigo":"x","erro":"y"})"));
  const auto result = f.client.request(Method::post, "/api/launcher/token",
                                       json{{"codigo", "c"}, {"verificador", "v"}}, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status, 401);
  EXPECT_EQ(f.server.requests_to("/api/launcher/token").at(0).header("Authorization"),
            std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(f.keys.file()));
  EXPECT_EQ(f.keys.load(), "chave-boa");
}

TEST(SiteClient, ConcurrentCallsShareTheAgentAndReuseConnections) {
  Fixture f;
  // Echoes the query, so that each caller can tell its own answer from one meant for another
  // thread.
  f.server.on("GET", "/api/fila", test::Handler([](const test::RecordedRequest& r) {
                return Reply::json(200, json{{"eco", r.query()}}.dump());
              }));
  // One after another: a single connection carries them all.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(f.client.request(Method::get, "/api/fila", std::nullopt, false));
  }
  // Checked before the threads start, since parallel calls may need further connections.
  EXPECT_EQ(f.server.connections(), 1u);

  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 6; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. Thread 3 in
    // round 2 asks for "/api/fila?3-2" and counts only an answer whose `eco` is "3-2".
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string query = std::to_string(t) + "-" + std::to_string(i);
        const auto result =
            f.client.request(Method::get, "/api/fila?" + query, std::nullopt, false);
        if (result && (*result)["eco"] == query) ++right;
      }
    });
  }
  // Joining comes before the total is read and before the locals captured by reference go away.
  // Six threads of five calls make 30.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 30);
}

// Hands requests on to the test agent after noting their limits; shortens the overall limit so
// that the time-out path runs in a moment.
struct ShortLimitAgent final : HttpAgent {
  std::vector<HttpLimits> seen;
  HttpStreamOutcome stream(const HttpRequest& request, const HttpSink& sink) override {
    // Noted before the copy is shortened, so `seen` holds the limits SiteClient set and not the
    // 300 ms used here. The vector has no lock: this agent suits one calling thread at a time.
    seen.push_back(request.limits);
    HttpRequest shorter = request;
    shorter.limits.overall = std::chrono::milliseconds(300);
    return agent().stream(shorter, sink);
  }
};

// The server accepts the request and never answers, so only the overall limit can end the call. A
// separate client is needed because the fixture's own goes straight to the test agent. A time-out
// must read like any other network failure.
TEST(SiteClient, RequestsCarryTheSiteLimitsAndATimeOutIsANetworkFailure) {
  Fixture f;
  f.server.on("GET", "/api/fila", Reply{.action = Reply::Action::hang});
  ShortLimitAgent spy;
  SiteClient client(f.server.url(), spy, f.keys);
  const auto result = client.request(Method::get, "/api/fila", std::nullopt, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRede);
  // Exactly one entry: the request is not tried again after the time-out.
  ASSERT_EQ(spy.seen.size(), 1u);
  EXPECT_EQ(spy.seen[0].connect, std::chrono::seconds(8));
  EXPECT_EQ(spy.seen[0].overall, std::chrono::seconds(15));
  EXPECT_EQ(spy.seen[0].between_reads, std::nullopt);
}

}  // namespace
}  // namespace morvala
