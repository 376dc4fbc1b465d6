// Browser sign-in end to end: the headless launcher against the stand-in site, the test playing
// the player's browser from the address the launcher asks to open.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include "browser.h"
#include "core/identity.h"
#include "headless_process.h"
#include "peer_ports.h"
#include "platform/target_platform.h"
#include "raw_connection.h"
#include "site_stand_in.h"
#include "support_log_check.h"
#include "symbolic_link.h"
#include "temp_folder.h"
#include "test_environment.h"

namespace morvala::test {
namespace {

const char* const kPronto = "Pronto! Você já pode fechar esta aba e voltar ao launcher do Morvala.";

// A launcher process with a data folder and a user config folder of its own, against `site`.
struct Launcher : HeadlessProcess {
  Launcher(const TempFolder& data, const TempFolder& config, const SiteStandIn& site)
      : HeadlessProcess(MORVALA_HEADLESS_PEER_EXE, environment(data, config, site)) {}
  static std::vector<std::string> environment(const TempFolder& data, const TempFolder& config,
                                              const SiteStandIn& site) {
    // Set here too, so the child sees these values whatever this process inherited.
    set_test_variable("LOCALAPPDATA", data.path());
    set_test_variable("XDG_CONFIG_HOME", config.path());
    return {"LOCALAPPDATA=" + data.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
            peer_ports_variable({{"site", site.port()}})};
  }
};

// The authorisation address the launcher asked the browser to open.
struct Opened {
  std::string url;
  // The PKCE challenge: it must match the verifier the launcher later sends with the code.
  std::string desafio;
  // Sent back with the callback; the launcher uses it to tell this attempt from an older one.
  std::string estado;
  std::uint16_t port = 0;  // the launcher's return listener
};

// Takes the next request to open a browser. It returns a value, so it cannot use ASSERT: a missing
// event is recorded as a failure and gives empty strings and port 0, which callers may check
// before going on.
Opened opened(HeadlessProcess& launcher) {
  const json line = launcher.event("abrir-navegador");
  Opened o;
  if (!line.is_object() || !line["payload"].is_string()) {
    ADD_FAILURE() << "no browser was opened: " << line;
    return o;
  }
  o.url = line["payload"].get<std::string>();
  // Without a '?', find() gives npos and adding 1 wraps to 0, so the whole address is searched as
  // a query.
  const std::string query = o.url.substr(o.url.find('?') + 1);
  o.desafio = query_value(query, "desafio").value_or("");
  o.estado = query_value(query, "estado").value_or("");
  std::smatch port;
  const std::string retorno = query_value(query, "retorno").value_or("");
  if (std::regex_match(retorno, port, std::regex(R"(http://127\.0\.0\.1:(\d+)/retorno)"))) {
    o.port = static_cast<std::uint16_t>(std::stoi(port[1]));
  }
  return o;
}

// Sent as raw text, so the launcher's listener gets the target exactly as the test wrote it,
// escapes included.
Page callback(const Opened& o, const std::string& target) {
  return parse_raw_answer(
      raw_exchange(o.port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
}

// The browser goes to the site's page, which sends it back to the launcher with a code.
Page confirm_in_browser(const Opened& o) {
  // The redirect is not followed here: the 302 itself is checked, then its target is requested by
  // hand.
  const Page site_page = browser_get(o.url);
  EXPECT_EQ(site_page.status, 302);
  const std::string back = site_page.header("Location").value_or("");
  // Only the path and query of the redirect are used; the port comes from `o`. A Location without
  // "/retorno" makes substr() throw, which fails the test.
  return callback(o, back.substr(back.find("/retorno")));
}

// Null when no answer came, so the comparison with error() fails instead of indexing something
// that is not an object.
json error_of(const json& line) { return line.is_object() ? line["error"] : json(); }

// The error object as the page receives it. Status is 0 in this file's tests, where the launcher
// itself raises the error rather than passing on a refusal from the site.
json error(int status, const std::string& codigo, const std::string& mensagem) {
  return json{{"status", status}, {"codigo", codigo}, {"mensagem", mensagem}};
}

struct SignIn : ::testing::Test {
  TempFolder data;
  TempFolder config;
  SiteStandIn site{{}};
};

TEST_F(SignIn, RightCallbackStoresTheKeyAndStraysAreAnswered) {
  Launcher launcher(data, config, site);
  EXPECT_EQ(launcher.call("tem_conta")["value"], false);
  const int id = launcher.send("entrar_com_discord");
  const Opened o = opened(launcher);
  ASSERT_TRUE(o.url.starts_with(site.url() + "/api/launcher/autorizar?desafio=")) << o.url;
  ASSERT_NE(o.port, 0);

  const Page favicon = callback(o, "/favicon.ico");
  EXPECT_EQ(favicon.status, 404);
  EXPECT_NE(favicon.body.find("<p>Página não encontrada.</p>"), std::string::npos);
  const Page stale = callback(o, "/retorno?codigo=abc&estado=de-um-login-antigo");
  EXPECT_EQ(stale.status, 400);
  EXPECT_NE(stale.body.find("Este link é de um login antigo."), std::string::npos);

  const Page done = confirm_in_browser(o);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(done.header("Cache-Control"), "no-store");
  EXPECT_EQ(done.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(done.header("Connection"), "close");
  EXPECT_EQ(done.header("Content-Length"), std::to_string(done.body.size()));
  EXPECT_NE(done.body.find(std::string("<p>") + kPronto + "</p>"), std::string::npos);

  const json answer = launcher.answer(id);
  EXPECT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["value"], nullptr);
  ASSERT_EQ(site.exchanged_keys().size(), 1u);
  const std::string key = site.exchanged_keys()[0];
  const auto exchange = site.server().requests_to("/api/launcher/token").at(0);
  EXPECT_EQ(pkce_challenge(json::parse(exchange.body)["verificador"].get<std::string>()),
            o.desafio);
  EXPECT_EQ(exchange.header("User-Agent"),
            "MorvalaLauncher-" + std::string(shell_name()) + "/" + std::string(kVersion));

  EXPECT_EQ(launcher.call("tem_conta")["value"], true);
  const auto file = data.path() / "Morvala" / "conta.dat";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(read_file(file).find(key), std::string::npos);  // protected, not in clear
  const json diagnostic = launcher.call("diagnostico");
  ASSERT_TRUE(diagnostic["value"].is_string()) << diagnostic;
  launcher.call("fechar", json::object(), std::chrono::milliseconds(500));
  EXPECT_EQ(launcher.wait_exit(), 0);
  const std::string verifier = json::parse(exchange.body)["verificador"].get<std::string>();
  const std::string code = json::parse(exchange.body)["codigo"].get<std::string>();
  expect_no_secret_in_log(data.path() / "Morvala", {key, code, verifier, o.desafio, o.estado},
                          diagnostic["value"]);

  Launcher restarted(data, config, site);
  EXPECT_EQ(restarted.call("tem_conta")["value"], true);
}

TEST_F(SignIn, SavingTheKeyLeavesALinkPlantedAtItsTemporaryFileAlone) {
  const auto folder = data.path() / "Morvala";
  std::filesystem::create_directories(folder);
  const auto victim = data.path() / "vitima.txt";
  write_file(victim, "não me toque");
  if (!make_symbolic_link(victim, folder / "conta.dat.tmp")) {
    GTEST_SKIP() << "no symbolic links here";
  }

  Launcher launcher(data, config, site);
  const int id = launcher.send("entrar_com_discord");
  EXPECT_EQ(confirm_in_browser(opened(launcher)).status, 200);
  EXPECT_EQ(launcher.answer(id)["ok"], true);

  EXPECT_EQ(read_file(victim), "não me toque");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "conta.dat"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "conta.dat"));
#ifndef _WIN32
  EXPECT_EQ(
      std::filesystem::status(folder / "conta.dat").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  EXPECT_FALSE(std::filesystem::exists(folder / "conta.dat.tmp"));
  EXPECT_EQ(launcher.call("tem_conta")["value"], true);
}

TEST_F(SignIn, TheCallbackIsServedWhileOtherConnectionsDawdle) {
  Launcher launcher(data, config, site);
  const int id = launcher.send("entrar_com_discord");
  const Opened o = opened(launcher);
  // Spare connections a browser may open and never use, and a program that sends its request a
  // byte now and then: none of them holds up the real callback.
  std::vector<std::unique_ptr<RawConnection>> others;
  for (int i = 0; i < 4; ++i) others.push_back(std::make_unique<RawConnection>(o.port));
  others.push_back(std::make_unique<RawConnection>(o.port));
  ASSERT_TRUE(others.back()->send("GET /retorno?estado="));
  const Page done = confirm_in_browser(o);
  EXPECT_EQ(done.status, 200);
  EXPECT_NE(done.body.find(kPronto), std::string::npos);
  EXPECT_EQ(launcher.answer(id)["ok"], true);
}

TEST_F(SignIn, CancelarLoginEndsTheAttemptWhileAClientDawdles) {
  Launcher launcher(data, config, site);
  const int id = launcher.send("entrar_com_discord");
  const Opened o = opened(launcher);
  RawConnection slow(o.port);
  ASSERT_TRUE(slow.send("GET /reto"));
  {
    // A byte every 200 ms and never a whole line: a listener that waits for the line to end
    // before it looks at the cancel flag would wait as long as this goes on.
    std::jthread dribble([&slow](std::stop_token stop) {
      for (int i = 0; i < 100 && !stop.stop_requested() && slow.send("x"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    EXPECT_EQ(launcher.call("cancelar_login")["value"], nullptr);
    EXPECT_EQ(error_of(launcher.answer(id)), error(0, "cancelado", "Login cancelado."));
  }
  EXPECT_EQ(slow.read_until_closed(), "");  // closed with the listener, unanswered
}

TEST_F(SignIn, CallbackValuesArePercentDecoded) {
  site.server().on("POST", "/api/launcher/token",
                   Reply::json(200, R"({"token":"chave-decodificada"})"));
  Launcher launcher(data, config, site);
  const int id = launcher.send("entrar_com_discord");
  const Opened o = opened(launcher);
  EXPECT_EQ(callback(o, "/retorno?codigo=a+b%2Bc%C3%A7&estado=" + o.estado).status, 200);
  EXPECT_EQ(launcher.answer(id)["ok"], true);
  // Read from the server's own record, which its thread fills under a lock.
  const auto exchanges = site.server().requests_to("/api/launcher/token");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(json::parse(exchanges[0].body)["codigo"], "a b+cç");
}

TEST_F(SignIn, EmptyCodeEndsAsCancelledInTheBrowser) {
  Launcher launcher(data, config, site);
  const int id = launcher.send("entrar_com_discord");
  const Opened o = opened(launcher);
  const Page page = callback(o, "/retorno?codigo=&estado=" + o.estado);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<p>Login cancelado. Você já pode fechar esta aba.</p>"),
            std::string::npos);
  EXPECT_EQ(error_of(launcher.answer(id)), error(0, "cancelado", "Login cancelado no navegador."));
  EXPECT_TRUE(site.server().requests_to("/api/launcher/token").empty());
  EXPECT_EQ(launcher.call("tem_conta")["value"], false);
}

TEST_F(SignIn, NewerAttemptCancelsTheOlder) {
  Launcher launcher(data, config, site);
  const int first = launcher.send("entrar_com_discord");
  const Opened a = opened(launcher);
  const int second = launcher.send("entrar_com_discord");
  EXPECT_EQ(error_of(launcher.answer(first)), error(0, "cancelado", "Login cancelado."));
  const Opened b = opened(launcher);
  EXPECT_NE(a.desafio, b.desafio);
  EXPECT_NE(a.estado, b.estado);
  EXPECT_NE(a.port, b.port);
  EXPECT_EQ(confirm_in_browser(b).status, 200);
  EXPECT_EQ(launcher.answer(second)["ok"], true);
  EXPECT_EQ(launcher.call("tem_conta")["value"], true);
}

TEST_F(SignIn, CancelarLoginEndsAWaitingAttemptPromptly) {
  Launcher launcher(data, config, site);
  const int id = launcher.send("entrar_com_discord");
  const Opened o = opened(launcher);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the wait
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(launcher.call("cancelar_login")["value"], nullptr);
  const json answer = launcher.answer(id);
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(error_of(answer), error(0, "cancelado", "Login cancelado."));
  EXPECT_LT(took, std::chrono::milliseconds(500));
  // The listener is gone with the attempt.
  EXPECT_EQ(raw_exchange(o.port, "GET /retorno HTTP/1.1\r\n\r\n"), "");
}

TEST_F(SignIn, TokenAnswerWithoutAKey) {
  site.server().on("POST", "/api/launcher/token", Reply::json(200, R"({"token":""})"));
  Launcher launcher(data, config, site);
  const int id = launcher.send("entrar_com_discord");
  const Opened o = opened(launcher);
  const auto page = confirm_in_browser(o);
  EXPECT_EQ(page.status, 200);
  // The browser is told the sign-in did not finish, not "Pronto!".
  EXPECT_NE(page.body.find("<p>O login não terminou. Volte ao launcher para ver o motivo e tentar "
                           "de novo.</p>"),
            std::string::npos)
      << page.body;
  EXPECT_EQ(page.body.find(kPronto), std::string::npos);
  EXPECT_EQ(error_of(launcher.answer(id)),
            error(0, "sem_token", "O site não devolveu a chave do launcher."));
  EXPECT_EQ(launcher.call("tem_conta")["value"], false);
}

// A site that answers an error whose code is what the launcher sent it (the sign-in's code or its
// verifier, the key, in a code of a code's shape or not): the page gets that code as the site
// gave it, the log and the diagnostic never hold it.
TEST_F(SignIn, ASiteThatEchoesASecretAsItsErrorCodeKeepsItOutOfTheLog) {
  std::vector<std::string> secrets;
  std::mutex mutex;
  int exchanges = 0;
  site.server().on("POST", "/api/launcher/token", [&](const RecordedRequest& request) {
    const json sent = json::parse(request.body);
    std::lock_guard lock(mutex);
    secrets.push_back(sent["codigo"]);
    secrets.push_back(sent["verificador"]);
    switch (++exchanges) {
      case 1:
        return Reply::json(400, json{{"codigo", sent["codigo"]}, {"erro", "Recusado."}}.dump());
      case 2:
        return Reply::json(
            403, json{{"codigo", "recusado-" + sent["codigo"].get<std::string>()}, {"erro", "R."}}
                     .dump());
      case 3:
        return Reply::json(400,
                           json{{"codigo", sent["verificador"]}, {"erro", "Recusado."}}.dump());
      default:
        secrets.push_back(site.issue_key());
        return Reply::json(200, json{{"token", secrets.back()}}.dump());
    }
  });
  site.server().on("GET", "/api/launcher/eu", [&](const RecordedRequest& request) {
    const std::string key = request.header("Authorization").value_or("").substr(7);
    std::lock_guard lock(mutex);
    // First refused as forbidden, then the key is refused (which makes the launcher forget it).
    const int status = ++exchanges == 5 ? 403 : 401;
    return Reply::json(status, json{{"codigo", key}, {"erro", "Recusado."}}.dump());
  });
  Launcher launcher(data, config, site);
  for (int attempt = 1; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    const int id = launcher.send("entrar_com_discord");
    confirm_in_browser(opened(launcher));
    const json answer = launcher.answer(id);
    std::lock_guard lock(mutex);
    if (attempt == 1) {
      EXPECT_EQ(error_of(answer)["codigo"], secrets[0]);  // as the site said it
    } else if (attempt == 4) {
      EXPECT_EQ(answer["ok"], true) << answer;
    }
  }
  for (const int status : {403, 401}) {
    const json situacao = launcher.call("situacao");
    std::lock_guard lock(mutex);
    EXPECT_EQ(error_of(situacao)["status"], status);
    EXPECT_EQ(error_of(situacao)["codigo"], secrets.back());
  }
  const json diagnostic = launcher.call("diagnostico");
  ASSERT_TRUE(diagnostic["value"].is_string()) << diagnostic;
  launcher.call("fechar", json::object(), std::chrono::milliseconds(500));
  EXPECT_EQ(launcher.wait_exit(), 0);
  std::lock_guard lock(mutex);
  expect_no_secret_in_log(data.path() / "Morvala", secrets, diagnostic["value"]);
  EXPECT_NE(support_log_text(data.path() / "Morvala").find(" erro codigo=outro status=401"),
            std::string::npos);
}

// A peer launcher started without the port of a peer its configuration names stops at once.
TEST(PeerLauncher, WithoutTheSitePortItDoesNotStart) {
  TempFolder data;
  HeadlessProcess launcher(MORVALA_HEADLESS_PEER_EXE,
                           {"LOCALAPPDATA=" + data.path().string(), "MORVALA_PEER_PORTS="});
  EXPECT_EQ(launcher.wait_exit(20s), 1);
}

}  // namespace
}  // namespace morvala::test
