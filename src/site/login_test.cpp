#include "site/login.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "browser.h"
#include "connect_proxy.h"
#include "core/url.h"
#include "raw_connection.h"
#include "site_stand_in.h"
#include "site_test_support.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::agent;
using test::clear_protection;
using test::raw_exchange;
using test::RawConnection;
using test::Reply;
using test::SiteStandIn;
using test::TempFolder;

// The authorisation address the launcher opened, taken apart.
struct Opened {
  std::string url;
  std::string desafio;
  // Held decoded, while the address carries it percent-encoded.
  std::string retorno;
  std::string estado;
  // Stays 0 when the return address has no port.
  std::uint16_t port = 0;
};

// One sign-in attempt on its own thread, with a browser opener that hands the address over.
class Attempt {
 public:
  // Whatever opener the caller's settings hold is replaced here; the clock and the rest are kept.
  // The opener and the thread capture `this`, so the object has to stay where it was built.
  Attempt(SiteClient& site, CancelFlag cancel, LoginSettings settings = {}) {
    settings.open_browser = [this](const std::string& url) -> std::expected<void, std::string> {
      // Runs on the attempt's thread and wakes opened(). A promise takes one value, so a second
      // opening within one attempt would throw.
      opened_.set_value(url);
      return {};
    };
    // The flag and the settings are copied into the thread, but the site client is a reference and
    // has to outlive the join.
    thread_ = std::thread([this, &site, cancel, settings] {
      result_.set_value(entrar_com_discord(site, cancel, settings));
    });
  }
  // Blocks until the attempt has ended, so a test has to bring it to an end: a callback, a raised
  // flag or the deadline.
  ~Attempt() { thread_.join(); }

  // Waits for the opener and splits up the address it got. Can be called once per attempt, since a
  // promise gives out its future a single time.
  Opened opened() {
    auto future = opened_.get_future();
    // Real time, not the test clock. A timeout is recorded as a failure, but the get() below still
    // waits for the address.
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    Opened o;
    o.url = future.get();
    const std::string query = o.url.substr(o.url.find('?') + 1);
    o.desafio = test::query_value(query, "desafio").value_or("");
    o.retorno = test::query_value(query, "retorno").value_or("");
    o.estado = test::query_value(query, "estado").value_or("");
    std::smatch port;
    if (std::regex_search(o.retorno, port, std::regex(R"(:(\d+)/)"))) {
      o.port = static_cast<std::uint16_t>(std::stoi(port[1]));
    }
    return o;
  }

  // Takes the outcome out of the future, so it is called once, and ended() is not to be called
  // after it.
  std::expected<void, CommandError> result() {
    EXPECT_EQ(result_future_.wait_for(20s), std::future_status::ready);
    return result_future_.get();
  }
  // A wait of zero only looks at the state and never holds the test up.
  bool ended() { return result_future_.wait_for(0s) == std::future_status::ready; }

 private:
  std::promise<std::string> opened_;
  std::promise<std::expected<void, CommandError>> result_;
  // Taken while the object is built, so that ended() can poll it before result() consumes it. It
  // has to be declared after result_, because members are initialised in the order of their
  // declaration.
  std::future<std::expected<void, CommandError>> result_future_ = result_.get_future();
  std::thread thread_;
};

// Drives an attempt that sleeps on a test clock: each step waits until the attempt is asleep
// again (it has dealt with everything that arrived), then moves the clock on.
class Turns {
 public:
  explicit Turns(test::TestClock& clock) : clock_(clock) {}
  // Waits until the attempt sleeps again after the last step.
  void settle() {
    // With the clock unmoved since the last settle, the attempt is still in the sleep already
    // counted; waiting for another one here would run out and fail.
    if (settled_) return;
    ASSERT_TRUE(clock_.wait_for_sleep(seen_ + 1)) << "the attempt never went back to sleep";
    // Takes the whole count rather than adding one, so sleeps that began in the meantime are not
    // mistaken for the next turn's.
    seen_ = clock_.sleeps().size();
    settled_ = true;
  }
  // Settling first makes sure the move ends a sleep that has begun; a sleep begun after the move
  // would count from the new time and go on. It returns without waiting for the turn it sets off,
  // so a step that ends the attempt must not be followed by settle().
  void advance(Clock::Duration by) {
    settle();
    clock_.advance(by);
    settled_ = false;
  }

 private:
  test::TestClock& clock_;
  // Sleeps of the clock already accounted for; the next settle() waits for one more.
  std::size_t seen_ = 0;
  bool settled_ = false;
};

// The order of the members matters: the key store needs the folder's path, and the client needs
// the site's address and the key store. They are destroyed in reverse, the client first.
struct Fixture {
  TempFolder folder;
  KeyStore keys{folder.path(), clear_protection()};
  SiteStandIn site;
  SiteClient client{site.url(), agent(), keys};
};

// The browser's page when the exchange failed.
const char* const kNaoTerminou =
    "O login não terminou. Volte ao launcher para ver o motivo e tentar de novo.";

// Sends the target exactly as given, so any percent-encoding is up to the caller, and returns the
// whole answer, headers included, ready to compare with login_answer().
std::string get(std::uint16_t port, const std::string& target) {
  return raw_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// The pair is the worked example of RFC 7636. A SHA-256 is 256 bits, and at 6 bits a character
// that makes 43 characters without padding.
TEST(Login, PkceChallengeOfTheReferenceVerifier) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Login, QueryPairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The first case fixes the order of decoding: in "a+b%2Bc" the plus becomes a space before %2B
  // becomes a plus. The other way round, both would end as spaces.
  struct Case {
    const char* name;
    const char* query;
    Pairs pairs;
  } const cases[] = {
      {"plus is a space, %2B a plus", "codigo=a+b%2Bc", {{"codigo", "a b+c"}}},
      {"pieces without = skipped", "x&codigo=1&&y", {{"codigo", "1"}}},
      {"value keeps later =", "estado=a=b", {{"estado", "a=b"}}},
      {"names decoded, + kept in names", "c%6Fdigo=1&a+b=2", {{"codigo", "1"}, {"a+b", "2"}}},
      {"empty value", "codigo=", {{"codigo", ""}}},
      {"stray percent kept", "codigo=50%&e=%zz", {{"codigo", "50%"}, {"e", "%zz"}}},
      {"invalid UTF-8 replaced", "codigo=%FFa", {{"codigo", "\uFFFDa"}}},
      {"repeated names kept in order", "estado=1&estado=2", {{"estado", "1"}, {"estado", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole lists also checks the order and that repeated names are not merged.
    EXPECT_EQ(parse_query(c.query), c.pairs);
  }
}

TEST(Login, AnswerPageHasTheExactHeadersAndEscapesTheMessage) {
  const std::string page =
      "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Morvala</title>"
      "</head><body style=\"margin:0;min-height:100vh;display:grid;place-items:center;"
      "background:#05080f;color:#ddd3c0;font:18px system-ui,sans-serif\"><p>a&lt;b&gt; &amp;amp; c"
      "</p></body></html>";
  // The message already contains "&amp;" and comes out as "&amp;amp;": text is escaped as it
  // stands, with no attempt to spot what is escaped already. The length is that of the page in
  // bytes.
  EXPECT_EQ(login_answer(404, "a<b> &amp; c"),
            "HTTP/1.1 404 Error\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(page.size()) +
                "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                "Connection: close\r\n\r\n" +
                page);
  EXPECT_TRUE(login_answer(200, "x").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(login_answer(400, "x").starts_with("HTTP/1.1 400 Error\r\n"));
}

TEST(Login, SignsInThroughTheBrowserAndStoresTheKey) {
  Fixture f;
  Attempt attempt(f.client, CancelFlag::make());
  const Opened o = attempt.opened();

  ASSERT_TRUE(o.url.starts_with(f.site.url() + "/api/launcher/autorizar?desafio=")) << o.url;
  // 43 characters of URL-safe base64 are the length of a 32-byte hash.
  EXPECT_TRUE(std::regex_match(o.desafio, std::regex("[A-Za-z0-9_-]{43}")));
  // 22 characters are the length of 16 bytes: 128 bits at 6 bits a character, rounded up.
  EXPECT_TRUE(std::regex_match(o.estado, std::regex("[A-Za-z0-9_-]{22}")));
  // Printable ASCII the opener takes as it is: nothing to refuse and nothing to encode.
  EXPECT_EQ(address_for_browser(o.url), o.url);
  EXPECT_EQ(o.retorno, "http://127.0.0.1:" + std::to_string(o.port) + "/retorno");
  // The return address has to be encoded inside the query, its colons and slashes included, and is
  // followed by the state.
  EXPECT_NE(o.url.find("&retorno=http%3A%2F%2F127.0.0.1%3A" + std::to_string(o.port) +
                       "%2Fretorno&estado="),
            std::string::npos);

  // What a browser sends besides the callback: answered, and the attempt goes on.
  EXPECT_EQ(get(o.port, "/favicon.ico"), login_answer(404, "Página não encontrada."));
  // A wrong state is refused but does not end the attempt, or any page able to reach the port
  // could stop a sign-in.
  EXPECT_EQ(
      get(o.port, "/retorno?codigo=x&estado=de-outro-login"),
      login_answer(400, "Este link é de um login antigo. Volte ao launcher e entre de novo."));
  // A missing state is treated like a wrong one.
  EXPECT_EQ(
      get(o.port, "/retorno?codigo=x"),
      login_answer(400, "Este link é de um login antigo. Volte ao launcher e entre de novo."));
  // The state is right here, so it is the method alone that turns the request away.
  EXPECT_EQ(raw_exchange(o.port, "POST /retorno?codigo=x&estado=" + o.estado + " HTTP/1.1\r\n\r\n"),
            login_answer(404, "Página não encontrada."));
  EXPECT_EQ(raw_exchange(o.port, "GET /retorno?codigo=\xff HTTP/1.1\r\n\r\n"), "");  // not UTF-8
  EXPECT_EQ(raw_exchange(o.port, ""),
            login_answer(404, "Página não encontrada."));  // closed at once

  // The site's page sends the browser back with the code.
  const test::Page authorised = test::browser_get(o.url);
  ASSERT_EQ(authorised.status, 302);
  const std::string back = authorised.header("Location").value_or("");
  ASSERT_TRUE(back.starts_with(o.retorno + "?")) << back;
  // The request line carries the path and query, so the scheme, host and port are cut off the
  // redirect address. The exchange runs while this call waits for its answer.
  EXPECT_EQ(
      get(o.port, back.substr(back.find("/retorno"))),
      login_answer(200, "Pronto! Você já pode fechar esta aba e voltar ao launcher do Morvala."));

  const auto result = attempt.result();
  ASSERT_TRUE(result) << result.error().mensagem;
  ASSERT_EQ(f.site.exchanged_keys().size(), 1u);
  EXPECT_EQ(f.keys.load(), f.site.exchanged_keys()[0]);
  // A second store on the same folder shows that the key was written there and is not just held in
  // memory by the first.
  EXPECT_EQ(KeyStore(f.folder.path(), clear_protection()).load(), f.site.exchanged_keys()[0]);

  const auto exchanges = f.site.server().requests_to("/api/launcher/token");
  ASSERT_EQ(exchanges.size(), 1u);
  const json sent = json::parse(exchanges[0].body);
  EXPECT_EQ(sent.size(), 2u);
  // The verifier stays out of the browser's address and first appears here; hashing it has to give
  // the challenge the browser carried, which ties the exchange to this attempt.
  EXPECT_EQ(pkce_challenge(sent["verificador"].get<std::string>()), o.desafio);
  EXPECT_EQ(sent["verificador"].get<std::string>().size(), 43u);
  EXPECT_EQ(exchanges[0].header("Authorization"), std::nullopt);
}

TEST(Login, TheTokenExchangeGoesThroughTheProxyUnlessNoProxyNamesTheSite) {
  for (const std::string no_proxy : {"", "127.0.0.1"}) {
    SCOPED_TRACE("no_proxy=" + no_proxy);
    test::ConnectProxy proxy;
    // Stands in for the process environment, so proxy variables of the machine running the tests
    // play no part.
    const Environment env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "https_proxy") return proxy.url();
      if (name == "no_proxy") return no_proxy;
      return std::nullopt;
    };
    const auto through = make_http_agent(
        {.trust = {std::string(test::test_ca_pem())}, .proxy = proxy_from_environment(env)});
    Fixture f;
    // The fixture's own client has a different agent, so a second one is made over the proxied
    // agent; it shares the fixture's key store.
    SiteClient client{f.site.url(), *through, f.keys};
    Attempt attempt(client, CancelFlag::make());
    const Opened o = attempt.opened();
    const test::Page authorised = test::browser_get(o.url);
    ASSERT_EQ(authorised.status, 302);
    const std::string back = authorised.header("Location").value_or("");
    // The browser's way back to the launcher's loopback listener is its own, never a proxy's.
    EXPECT_EQ(
        get(o.port, back.substr(back.find("/retorno"))),
        login_answer(200, "Pronto! Você já pode fechar esta aba e voltar ao launcher do Morvala."));
    const auto result = attempt.result();
    ASSERT_TRUE(result) << result.error().mensagem;
    ASSERT_EQ(f.site.server().requests_to("/api/launcher/token").size(), 1u);
    const std::string site = "127.0.0.1:" + std::to_string(f.site.server().port());
    const auto targets = proxy.targets();
    // The proxy must have been used exactly when no_proxy is empty. Any connection it did make has
    // to be to the site, never to the loopback listener.
    EXPECT_EQ(targets.empty(), !no_proxy.empty());
    for (const auto& target : targets) EXPECT_EQ(target, site);
  }
}

TEST(Login, EmptyCodeEndsTheAttemptAsCancelledInTheBrowser) {
  Fixture f;
  Attempt attempt(f.client, CancelFlag::make());
  const Opened o = attempt.opened();
  // The state is still the right one: an empty code counts as a cancellation only from a callback
  // that belongs to this attempt.
  EXPECT_EQ(get(o.port, "/retorno?estado=" + o.estado + "&codigo="),
            login_answer(200, "Login cancelado. Você já pode fechar esta aba."));
  const auto result = attempt.result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (CommandError{0, "cancelado", "Login cancelado no navegador."}));
  // With no code there is nothing to exchange, so the site must not be asked.
  EXPECT_TRUE(f.site.server().requests_to("/api/launcher/token").empty());
}

TEST(Login, TokenAnswersThatCarryNoKey) {
  struct Case {
    const char* name;
    Reply reply;
    CommandError error;
  };
  // The site answers these cases with 200, yet the error carries 0; in the refused case below, the
  // site's own status 400 and its text are passed on.
  const CommandError sem_token{0, "sem_token", "O site não devolveu a chave do launcher."};
  const Case cases[] = {
      {"no token member", Reply::json(200, R"({"chave":"x"})"), sem_token},
      {"empty token", Reply::json(200, R"({"token":""})"), sem_token},
      {"numeric token", Reply::json(200, R"({"token":5})"), sem_token},
      {"not an object", Reply::json(200, R"(["token"])"), sem_token},
      {"site refuses the code",
       Reply::json(400, R"({"codigo":"codigo_invalido","erro":"Código vencido."})"),
       {400, "codigo_invalido", "Código vencido."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.site.server().on("POST", "/api/launcher/token", c.reply);
    Attempt attempt(f.client, CancelFlag::make());
    const Opened o = attempt.opened();
    // The browser hears that the sign-in did not finish, not "Pronto!".
    EXPECT_EQ(get(o.port, "/retorno?codigo=abc&estado=" + o.estado),
              login_answer(200, kNaoTerminou));
    const auto result = attempt.result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(f.keys.load(), std::nullopt);
    const auto exchanges = f.site.server().requests_to("/api/launcher/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(json::parse(exchanges[0].body)["codigo"], "abc");
  }
}

TEST(Login, TheBrowserIsAnsweredOnceTheExchangeEndsOrTenSecondsHavePassed) {
  struct Case {
    const char* name;
    Reply reply;         // the site's answer to the exchange, once the test lets it go
    bool hold_runs_out;  // the ten seconds pass on the clock before the site answers
    std::string page;
    // How the attempt itself ends, which can differ from the page: in the third case the browser
    // has read "Pronto!" before the site refuses.
    bool signed_in;
  };
  const std::string pronto =
      "Pronto! Você já pode fechar esta aba e voltar ao launcher do Morvala.";
  const Reply refused =
      Reply::json(400, R"({"codigo":"codigo_invalido","erro":"Código vencido."})");
  const Reply key = Reply::json(200, R"({"token":"chave-demorada"})");
  const Case cases[] = {
      {"signed in within the ten seconds", key, false, pronto, true},
      {"refused within the ten seconds", refused, false, kNaoTerminou, false},
      {"refused after the ten seconds: the page has gone already", refused, true, pronto, false},
      {"signed in after the ten seconds", key, true, pronto, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::promise<void> go;
    // A shared future, because the site's handler keeps a copy of its own and waits on it from
    // another thread.
    const std::shared_future<void> gate = go.get_future().share();
    struct Release {
      std::promise<void>& go;
      bool done = false;
      void operator()() {
        // Setting a promise twice throws, and both the test and the destructor come through here;
        // the exchange lets the first call through and makes later ones do nothing.
        if (!std::exchange(done, true)) go.set_value();
      }
      ~Release() { (*this)(); }
    } release{go};
    f.site.server().on("POST", "/api/launcher/token", [gate, reply = c.reply](const auto&) {
      gate.wait();
      return reply;
    });
    test::TestClock clock;
    Attempt attempt(f.client, CancelFlag::make(), LoginSettings{.clock = &clock});
    const Opened o = attempt.opened();
    Turns turns(clock);
    turns.settle();
    // Counted once the attempt is asleep, so its polling sleep is included and the next sleep
    // recorded is the one that holds the answer.
    const std::size_t before = clock.sleeps().size();
    RawConnection browser(o.port);
    ASSERT_TRUE(browser.send("GET /retorno?codigo=abc&estado=" + o.estado +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    turns.advance(kLoginPoll);  // the callback is taken; the answer waits on the clock
    ASSERT_EQ(clock.wait_for_sleep(before + 1), kBrowserAnswerHold);
    // From here the exchange is known to be waiting at the gate, so a page that arrives now cannot
    // be the result of a finished exchange.
    ASSERT_TRUE(f.site.server().wait_for(
        [&] { return f.site.server().requests_to("/api/launcher/token").size() == 1; }));
    // Real time, to give an answer sent too early the chance to arrive.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(browser.open()) << "answered before the exchange ended";

    if (c.hold_runs_out) {
      clock.advance(kBrowserAnswerHold);
      EXPECT_EQ(browser.read_until_closed(), login_answer(200, c.page));
      // The page has gone out, but the exchange is still at the gate, so the attempt cannot have
      // its result yet.
      EXPECT_FALSE(attempt.ended());
      release();
    } else {
      // The clock is not moved in this branch, so it is the end of the exchange that sends the
      // page.
      release();
      EXPECT_EQ(browser.read_until_closed(), login_answer(200, c.page));
    }
    const auto result = attempt.result();
    EXPECT_EQ(result.has_value(), c.signed_in);
    EXPECT_EQ(f.keys.load(),
              c.signed_in ? std::optional<std::string>("chave-demorada") : std::nullopt);
  }
}

TEST(Login, CancelEndsTheWaitAtOnceEvenWhileAClientDawdles) {
  Fixture f;
  test::TestClock clock;
  const CancelFlag cancel = CancelFlag::make();
  Attempt attempt(f.client, cancel, LoginSettings{.clock = &clock});
  const Opened o = attempt.opened();
  Turns turns(clock);
  RawConnection slow(o.port);
  ASSERT_TRUE(slow.send("GET /retorno?est"));
  turns.advance(kLoginPoll);  // taken and read
  turns.settle();

  cancel.raise();  // the clock stays where it is: the sleep itself ends
  const auto result = attempt.result();
  ASSERT_FALSE(result);
  // The same code as a cancellation in the browser; the text tells the two apart.
  EXPECT_EQ(result.error(), (CommandError{0, "cancelado", "Login cancelado."}));
  EXPECT_EQ(slow.read_until_closed(), "");  // dropped with the listener, unanswered
}

TEST(Login, FlagRaisedBeforeTheWaitEndsTheAttempt) {
  Fixture f;
  const CancelFlag cancel = CancelFlag::make();
  cancel.raise();
  Attempt attempt(f.client, cancel);
  // The flag is already up, and the address is still expected to reach the opener: the flag ends
  // the wait, not the opening.
  attempt.opened();
  EXPECT_EQ(attempt.result().error(), (CommandError{0, "cancelado", "Login cancelado."}));
}

TEST(Login, DeadlineEndsTheAttemptSixHundredSecondsAfterTheBrowserOpened) {
  Fixture f;
  test::TestClock clock;
  Attempt attempt(f.client, CancelFlag::make(), LoginSettings{.clock = &clock});
  attempt.opened();
  Turns turns(clock);
  // One jump to 599.999 seconds: the attempt wakes, finds the deadline not yet reached and sleeps
  // again.
  turns.advance(kLoginDeadline - 1ms);
  turns.settle();
  EXPECT_FALSE(attempt.ended());
  // The sleep is a full 150 ms and is not cut down to the 1 ms left, so the attempt ends at
  // 600.149 seconds on the clock.
  EXPECT_EQ(clock.sleeps().back(), kLoginPoll);
  turns.advance(kLoginPoll);  // the turn after the deadline ends it
  EXPECT_EQ(attempt.result().error(),
            (CommandError{0, "tempo", "O login demorou demais e expirou. Tente de novo."}));
}

TEST(Login, IdleAndDribblingClientsDoNotHoldUpTheCallback) {
  Fixture f;
  test::TestClock clock;
  Attempt attempt(f.client, CancelFlag::make(), LoginSettings{.clock = &clock});
  const Opened o = attempt.opened();
  Turns turns(clock);
  const auto start = clock.now();
  // Spare connections that never speak, and a program sending its line a byte at a time, all
  // there before the browser comes back.
  std::vector<std::unique_ptr<RawConnection>> idle;
  // With the slow program and the browser this makes six connections, below the limit of sixteen,
  // so none is dropped to make room for another.
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawConnection>(o.port));
  RawConnection slow(o.port);
  ASSERT_TRUE(slow.send("GET /retorno?estado="));
  const test::Page authorised = test::browser_get(o.url);
  const std::string back = authorised.header("Location").value_or("");
  ASSERT_TRUE(back.starts_with(o.retorno + "?")) << back;
  RawConnection browser(o.port);
  ASSERT_TRUE(browser.send("GET " + back.substr(back.find("/retorno")) + " HTTP/1.1\r\n\r\n"));

  turns.advance(kLoginPoll);  // one idle turn: the callback is served in the next
  EXPECT_EQ(
      browser.read_until_closed(),
      login_answer(200, "Pronto! Você já pode fechar esta aba e voltar ao launcher do Morvala."));
  ASSERT_TRUE(attempt.result());
  // The clock moved by one poll in all, so the callback did not have to wait for the five seconds
  // of any other connection.
  EXPECT_EQ(clock.now() - start, kLoginPoll);
  EXPECT_EQ(f.site.exchanged_keys().size(), 1u);
}

TEST(Login, AConnectionHasFiveSecondsForItsWholeRequestLine) {
  Fixture f;
  test::TestClock clock;
  Attempt attempt(f.client, CancelFlag::make(), LoginSettings{.clock = &clock});
  const Opened o = attempt.opened();
  Turns turns(clock);
  RawConnection slow(o.port);
  ASSERT_TRUE(slow.send("G"));
  turns.advance(kLoginPoll);  // taken now: its five seconds start
  // The four bytes take the connection to four seconds after it was taken. Bytes that arrive do
  // not renew its time, which is why the next second closes it.
  for (const char byte : std::string("ET /")) {
    turns.advance(1s);  // a byte a second keeps arriving...
    ASSERT_TRUE(slow.send(std::string(1, byte)));
  }
  turns.settle();
  EXPECT_TRUE(slow.open());
  turns.advance(1s);                        // ...but the line is not complete after five seconds
  EXPECT_EQ(slow.read_until_closed(), "");  // dropped without an answer

  // The attempt goes on: a callback after that is served.
  RawConnection browser(o.port);
  // An empty code ends the attempt without an exchange, which is enough to show that the listener
  // still serves.
  ASSERT_TRUE(browser.send("GET /retorno?estado=" + o.estado + "&codigo= HTTP/1.1\r\n\r\n"));
  turns.advance(kLoginPoll);
  EXPECT_EQ(browser.read_until_closed(),
            login_answer(200, "Login cancelado. Você já pode fechar esta aba."));
  EXPECT_EQ(attempt.result().error(),
            (CommandError{0, "cancelado", "Login cancelado no navegador."}));
}

TEST(Login, RequestLines) {
  using Outcome = CallbackAnswer::Outcome;
  // 22 characters, as long as a drawn state, so the cases one short and one long have 21 and 23.
  const std::string state = "abcdefghijklmnopqrstuv";
  const char* const pronto =
      "Pronto! Você já pode fechar esta aba e voltar ao launcher do Morvala.";
  const char* const antigo = "Este link é de um login antigo. Volte ao launcher e entre de novo.";
  const char* const nao_encontrada = "Página não encontrada.";
  struct Case {
    const char* name;
    std::string line;
    int status;
    const char* message;
    Outcome outcome;
    std::string code;
  } const cases[] = {
      {"the callback", "GET /retorno?codigo=c1&estado=" + state + " HTTP/1.1\r\n", 200, pronto,
       Outcome::code, "c1"},
      {"line without a version", "GET /retorno?estado=" + state + "&codigo=c2", 200, pronto,
       Outcome::code, "c2"},
      {"first estado decides", "GET /retorno?estado=x&estado=" + state + "&codigo=c", 400, antigo,
       Outcome::wait, ""},
      {"estado one character short", "GET /retorno?codigo=c&estado=" + state.substr(1), 400, antigo,
       Outcome::wait, ""},
      {"estado one character long", "GET /retorno?codigo=c&estado=" + state + "v", 400, antigo,
       Outcome::wait, ""},
      {"empty estado", "GET /retorno?codigo=c&estado=", 400, antigo, Outcome::wait, ""},
      {"no query", "GET /retorno HTTP/1.1\r\n", 404, nao_encontrada, Outcome::wait, ""},
      {"another path", "GET /retornox?estado=" + state, 404, nao_encontrada, Outcome::wait, ""},
      {"two spaces", "GET  /retorno?codigo=c&estado=" + state, 404, nao_encontrada, Outcome::wait,
       ""},
      {"lower-case method", "get /retorno?codigo=c&estado=" + state, 404, nao_encontrada,
       Outcome::wait, ""},
      {"empty line", "", 404, nao_encontrada, Outcome::wait, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CallbackAnswer answer = answer_request_line(c.line, state);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.message, c.message);
    EXPECT_EQ(answer.outcome, c.outcome);
    // Several refused lines do carry a code; it must not be handed on unless the state matched.
    EXPECT_EQ(answer.code, c.code);
  }
}

TEST(Login, BrowserThatDoesNotOpenEndsWithTheAddress) {
  Fixture f;
  std::string tried;
  // Called directly on the test's thread, since Attempt would put its own succeeding opener in
  // place of this one. The failure ends the attempt without any wait for a browser.
  const auto result = entrar_com_discord(
      f.client, CancelFlag::make(),
      LoginSettings{
          .open_browser = [&](const std::string& url) -> std::expected<void, std::string> {
            // The port and the state differ from run to run, so the address is kept here to build
            // the expected text.
            tried = url;
            return std::unexpected("Não foi possível abrir o navegador. Abra este endereço: " +
                                   url);
          },
      });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            erro_launcher("Não foi possível abrir o navegador. Abra este endereço: " + tried));
}

}  // namespace
}  // namespace morvala
