// The commands that reach the outside world, through the proxy of the test context's environment
// table (the rule the launcher reads from the process environment on Linux): the site's
// calls (situation, crash upload), the live queue, the client download, the update check, the
// news and the masterlist go through a loopback CONNECT proxy when it is set and never when
// no_proxy names the host; the game-port probe never does.
#include <gtest/gtest.h>

#include "connect_proxy.h"
#include "crash/crash_upload.h"
#include "crash_test_support.h"
#include "file_host.h"
#include "lib/commands.h"
#include "minisign_signer.h"
#include "pattern.h"
#include "platform/target_platform.h"
#include "site_stand_in.h"
#include "tcp_peer.h"
#include "test_context.h"
#include "test_zips.h"

namespace morvala {
namespace {

namespace fs = std::filesystem;
using test::ConnectProxy;
using test::Reply;
using test::SiteStandIn;
using test::TcpPeer;
using test::TestContext;

const fs::path kKeys = MORVALA_UPDATE_KEYS;

// The site stand-in also hosts the client zip, the news, the masterlist and the release
// manifest; the game port is a TCP peer.
struct Network {
  SiteStandIn site;
  TcpPeer game{{.answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}};
  test::TempFolder files;
  test::TempFolder local;
  fs::path zip = files / "cliente.zip";

  Network() {
    test::escrever_zip(zip, {{.nome = "ArcaneMP/ArcaneMPLauncher.exe", .conteudo = "MZ"},
                             {.nome = "ArcaneMP/dados.bin",
                              .conteudo = test::pattern_bytes(0, 300000),
                              .comprimir = false}});
    auto& server = site.server();
    server.on("GET", "/arcanemp/cliente.zip", test::file_host({.file = zip}));
    server.on("GET", "/v0/noticias.json", Reply::json(200, R"({"noticias":[]})"));
    server.on("GET", "/masterlist", Reply::json(200, "[]"));
    server.on("GET", "/launcher/latest.json",
              Reply::json(
                  200, json{{"version", "0.0.1"},
                            {"platforms",
                             {{std::string(release_platform()),
                               {{"url", site.url() + "/launcher/setup.exe"}, {"signature", "x"}}}}}}
                           .dump()));
  }

  std::unique_ptr<TestContext> launcher(std::map<std::string, std::string> env) {
    env["LOCALAPPDATA"] = local.path().string();
    return std::make_unique<TestContext>(test::TestContextOptions{
        .configure =
            [this](AppConfig& config) {
              config.site.url = site.url();
              config.noticias.url = site.url() + "/v0/noticias.json";
              config.servidor.porta = game.port();
              config.servidor.masterlist = site.url() + "/masterlist";
              config.cliente.download.url = site.url() + "/arcanemp/cliente.zip";
              config.cliente.download.sha256 = test::file_sha256(zip);
              config.cliente.download.tamanho = fs::file_size(zip);
            },
        .env = std::move(env),
        .resolver = [](const std::string&, std::uint16_t) -> std::optional<std::string> {
          return "127.0.0.1";
        },
        .update = {.endpoint = site.url() + "/launcher/latest.json",
                   .public_key = test::base64_encode(test::read_file(kKeys / "update.pub"))},
    });
  }

  // Every outside call the launcher makes, each expected to succeed.
  void use(TestContext& host) {
    ASSERT_TRUE(host->keys.save(site.issue_key()));
    const Answer situacao = host.call("situacao");
    EXPECT_TRUE(situacao) << situacao.error().mensagem;
    EXPECT_EQ(host.call("acompanhar_fila"), json(nullptr));
    EXPECT_TRUE(site.wait_live_held(1));
    EXPECT_EQ(host.call("parar_fila"), json(nullptr));
    const Answer instalado = host.call("instalar_cliente");
    EXPECT_TRUE(instalado) << instalado.error().mensagem;
    test::make_crash_folder(
        local / "Hogwarts Legacy" / "ArcaneMP" / "Saved" / "Crashes" / "UECC-Windows-A",
        {{"a.dmp", "dump"}}, std::chrono::system_clock::now());
    const Answer enviado = host.call("enviar_crash", {{"id", "UECC-Windows-A"}, {"nota", ""}});
    EXPECT_TRUE(enviado) << enviado.error().mensagem;
    EXPECT_EQ(host.call("verificar_atualizacao"), json(nullptr));
    EXPECT_EQ(host.call("noticias"), json::array());
    const Answer status = host.call("status_servidor");
    ASSERT_TRUE(status) << status.error().mensagem;
    // The probe reached the game port itself.
    EXPECT_EQ((*status)["online"], true);
    EXPECT_GE(game.connections(), 1u);
  }

  std::string site_authority() { return "127.0.0.1:" + std::to_string(site.server().port()); }
};

TEST(ProxyCommands, EveryOutsideCallGoesThroughTheProxyButTheProbe) {
  Network network;
  ConnectProxy proxy;
  auto host = network.launcher({{"https_proxy", proxy.url()}});
  network.use(*host);

  // Every connection the site saw came through a tunnel, and every tunnel went to the site.
  const auto targets = proxy.targets();
  ASSERT_FALSE(targets.empty());
  for (const auto& target : targets) EXPECT_EQ(target, network.site_authority());
  EXPECT_EQ(network.site.server().connections(), targets.size());
  // Each kind of call was among them.
  for (const std::string path : {"/api/launcher/crash", "/arcanemp/cliente.zip",
                                 "/v0/noticias.json", "/masterlist", "/launcher/latest.json"}) {
    EXPECT_EQ(network.site.server().requests_to(path).size(), 1u) << path;
  }
  EXPECT_EQ(network.site.live().size(), 1u);
}

TEST(ProxyCommands, NoProxyNamingTheHostGoesDirect) {
  for (const std::string no_proxy : {"127.0.0.1", "outro.net,127.0.0.0/8", "*"}) {
    SCOPED_TRACE(no_proxy);
    Network network;
    ConnectProxy proxy;
    auto host = network.launcher({{"HTTPS_PROXY", proxy.url()}, {"no_proxy", no_proxy}});
    network.use(*host);
    EXPECT_TRUE(proxy.requests().empty());
  }
}

TEST(ProxyCommands, AProxyAskingForAPasswordIsANetworkErrorThatSaysSo) {
  Network network;
  ConnectProxy proxy({.mode = ConnectProxy::Mode::ask_password});
  auto host = network.launcher({{"https_proxy", proxy.url()}});
  ASSERT_TRUE((*host)->keys.save(network.site.issue_key()));
  EXPECT_EQ(host->call("situacao"),
            Answer(std::unexpected(CommandError{0, "rede", std::string(kProxyAskedPassword)})));
  // The download does not wait and try again: a password does not come by itself.
  const Answer instalado = host->call("instalar_cliente");
  ASSERT_FALSE(instalado);
  EXPECT_NE(instalado.error().mensagem.find(kProxyAskedPassword), std::string::npos)
      << instalado.error().mensagem;
  EXPECT_TRUE(host->clock.sleeps().empty());
  EXPECT_EQ(network.site.server().connections(), 0u);
}

// A proxy's address that carries a user and password, however it is written (characters an
// address would end at, escapes, a port or a host that cannot be read): the password reaches no
// command's answer or error, no event, no line of the log and not the diagnostic. An address that
// can be read takes every call through the proxy with those credentials; one that cannot fails
// every call that would have gone through it, saying so, and never goes direct.
TEST(ProxyCommands, AProxyPasswordReachesNoTextWhateverTheAddressHolds) {
  struct Case {
    const char* name;
    std::string address;      // "{porta}" stands for the proxy's port
    std::string credentials;  // what the proxy is given; empty: the address cannot be read
  };
  const Case cases[] = {
      {"a slash, a port past 65535", "http://ana:Senha/Secreta9@127.0.0.1:99999", ""},
      {"a port that is not one", "http://ana:Senha/Secreta9@127.0.0.1:31x8", ""},
      {"no scheme, a space in the host", "ana:Senha/Secreta9@prox y:3128", ""},
      {"a scheme no proxy has", "Senha://ana:Secreta9@127.0.0.1:{porta}", ""},
      {"a slash", "http://ana:Senha/Secreta9@127.0.0.1:{porta}", "ana:Senha/Secreta9"},
      {"a question mark and a hash", "http://ana:Se?nha#Secreta9@127.0.0.1:{porta}",
       "ana:Se?nha#Secreta9"},
      {"at signs", "http://ana:Se@nha@Secreta9@127.0.0.1:{porta}", "ana:Se@nha@Secreta9"},
      {"escapes", "http://ana:Senha%2FSecreta9%40@127.0.0.1:{porta}/", "ana:Senha/Secreta9@"},
      {"no scheme, a :// in the password", "ana:Senha://Secreta9@127.0.0.1:{porta}",
       "ana:Senha://Secreta9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Network network;
    ConnectProxy proxy(
        {.credentials = c.credentials.empty() ? std::optional<std::string>() : c.credentials});
    std::string address = c.address;
    if (const auto at = address.find("{porta}"); at != std::string::npos) {
      address.replace(at, 7, std::to_string(proxy.port()));
    }
    auto host = network.launcher({{"https_proxy", address}});
    std::string said;  // every answer, error and event the page would get
    const auto call = [&](std::string_view name, json args = json::object()) {
      const Answer answer = host->call(name, std::move(args));
      said += answer ? answer->dump() : answer.error().codigo + " " + answer.error().mensagem;
      said += "\n";
      return answer;
    };
    if (c.credentials.empty()) {
      ASSERT_TRUE((*host)->keys.save(network.site.issue_key()));
      EXPECT_EQ(call("situacao"),
                Answer(std::unexpected(CommandError{0, "rede", std::string(kProxyInvalid)})));
      EXPECT_EQ(call("acompanhar_fila"), json(nullptr));
      ASSERT_TRUE(host->shell.pump([&] {
        (*host)->log.flush();
        return test::read_file((*host)->log.file()).find(" fila ao_vivo falhou ") !=
               std::string::npos;
      }));
      EXPECT_EQ(call("parar_fila"), json(nullptr));
      const std::size_t waits = host->clock.sleeps().size();
      const Answer instalado = call("instalar_cliente");
      ASSERT_FALSE(instalado);
      EXPECT_EQ(instalado.error().mensagem, kProxyInvalid);
      EXPECT_EQ(host->clock.sleeps().size(), waits);  // no wait for what only the player mends
      test::make_crash_folder(
          network.local / "Hogwarts Legacy" / "ArcaneMP" / "Saved" / "Crashes" / "UECC-Windows-A",
          {{"a.dmp", "dump"}}, std::chrono::system_clock::now());
      EXPECT_FALSE(call("enviar_crash", {{"id", "UECC-Windows-A"}, {"nota", ""}}));
      call("verificar_atualizacao");
      const Answer noticias = call("noticias");
      ASSERT_FALSE(noticias);
      EXPECT_NE(noticias.error().mensagem.find(kProxyInvalid), std::string::npos);
      call("status_servidor");
      // Nothing went direct, nor reached the proxy.
      EXPECT_EQ(network.site.server().connections(), 0u);
      EXPECT_TRUE(proxy.requests().empty());
    } else {
      network.use(*host);
      // The credentials went as they were written, apart from the address.
      std::size_t carried = 0;
      for (const auto& request : proxy.requests()) {
        if (request.status != 200) continue;
        ++carried;
        EXPECT_EQ(request.header("Proxy-Authorization"),
                  "Basic " + test::base64_encode(c.credentials));
      }
      EXPECT_GE(carried, 2u);  // the agent's tunnel and the live channel's
    }
    const Answer diagnostico = call("diagnostico");
    ASSERT_TRUE(diagnostico);
    for (const auto& [name, payload] : host->shell.events)
      said += name + " " + payload.dump() + "\n";
    (*host)->log.flush();
    const std::string log = test::read_file((*host)->log.file());
    EXPECT_NE(log.find(c.credentials.empty() ? " proxy=invalido"
                                             : " proxy=127.0.0.1:" + std::to_string(proxy.port())),
              std::string::npos)
        << log;
    for (const std::string& secret : {std::string("Secreta9"), std::string("Senha"), address}) {
      EXPECT_EQ(said.find(secret), std::string::npos) << secret << " in:\n" << said;
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
    }
  }
}

// Bytes that do not compress.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t state = 88172645463325252ull;
  for (char& c : out) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    c = static_cast<char>(state);
  }
  return out;
}

// The upload has no overall limit, only one on the time without a byte going either way, so a
// package on a slow line takes what it takes: 50 MB through a proxy that reads 1 MB a second,
// about 50 seconds, where an overall limit of 15 would have ended it.
TEST(ProxyCommands, ACrashUploadOnASlowLineTakesAsLongAsItNeeds) {
  const HttpLimits limits = limites_do_envio();
  EXPECT_EQ(limits.overall, std::nullopt);
  EXPECT_EQ(limits.between_reads, std::chrono::seconds(15));
  EXPECT_EQ(limits.connect, std::chrono::seconds(8));

  Network network;
  ConnectProxy proxy({.upload_rate = 1'000'000});
  auto host = network.launcher({{"https_proxy", proxy.url()}});
  ASSERT_TRUE((*host)->keys.save(network.site.issue_key()));
  test::make_crash_folder(
      network.local / "Hogwarts Legacy" / "ArcaneMP" / "Saved" / "Crashes" / "UECC-Windows-B",
      // Two logs: a package with a dump is kept under 32 MiB, one without has no such limit.
      {{"Hogwarts.log", noise(25'000'000)}, {"Hogwarts-anterior.log", noise(25'000'000)}},
      std::chrono::system_clock::now());
  // Longer than a test call's usual wait: the line takes about 50 seconds.
  std::optional<Answer> enviado;
  run_command(**host, command_table(), "enviar_crash", {{"id", "UECC-Windows-B"}, {"nota", ""}},
              [&](Answer answer) { enviado = std::move(answer); });
  ASSERT_TRUE(host->shell.pump([&] { return enviado.has_value(); }, std::chrono::seconds(100)));
  ASSERT_TRUE(*enviado) << enviado->error().mensagem;
  const auto uploads = network.site.crash_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_GT(uploads[0].body.size(), 50'000'000u);
  const auto progress = host->shell.events_named("crash-envio");
  ASSERT_GE(progress.size(), 50u);
  EXPECT_EQ(progress.back()["feito"], progress.back()["total"]);
  std::uint64_t carried = 0;
  for (const auto& request : proxy.requests()) carried += request.up;
  EXPECT_GT(carried, 50'000'000u);
}

}  // namespace
}  // namespace morvala
