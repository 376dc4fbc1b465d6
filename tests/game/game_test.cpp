// The game end to end: the headless launcher against the stand-in site, starting the stand-in
// loader from its client folder, and the watcher following that loader in real time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "conta/key_store.h"
#include "core/json.h"
#include "headless_process.h"
#include "peer_ports.h"
#include "platform/processes.h"
#include "site_stand_in.h"
#include "support_log_check.h"
#include "temp_folder.h"

namespace morvala::test {
namespace {

using namespace std::chrono_literals;

const std::string kSenha = "password=a%20b%26c&";  // "a b&c", the password in game_launcher.toml

// Waits (real time, bounded) until `done` holds.
bool ate_que(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What a stand-in loader recorded about its start.
json chamada(const std::filesystem::path& registro, std::uint32_t pid) {
  const auto arquivo = registro / ("chamada-" + std::to_string(pid) + ".json");
  if (!ate_que([&] { return std::filesystem::exists(arquivo); })) return json();
  return parse_json(read_file(arquivo)).value_or(json());
}

json erro(int status, const std::string& codigo, const std::string& mensagem) {
  return json{{"status", status}, {"codigo", codigo}, {"mensagem", mensagem}};
}

// One player's machine: a launcher data folder with a signed-in key and the stand-in loader
// installed as the client, the stand-in site answering the queue calls, and the headless launcher.
struct Maquina {
  TempFolder registro;  // where the loaders record their starts
  TempFolder data;
  TempFolder config;
  SiteStandIn site{TestServer::Options{}};
  std::filesystem::path cliente = data.path() / "Morvala" / "client";
  std::filesystem::path loader = cliente / "ArcaneMPLauncher.exe";

  std::mutex mutex;
  std::string ingresso = "a+b/c=";   // guarded by mutex
  std::string estado = "reservada";  // guarded by mutex
  std::shared_future<void> portao;   // guarded by mutex: holds the ticket answer back
  std::unique_ptr<HeadlessProcess> launcher;
  std::string chave;  // the launcher key the site issued

  explicit Maquina(std::map<std::string, std::string> env = {}) {
    // Set in this process too: the key is sealed here under the same user key the launcher
    // opens it with, and the launcher (and its loaders) inherit the rest.
    ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::setenv("MORVALA_LOADER_REGISTRO", registro.path().c_str(), 1);
    ::unsetenv("SystemRoot");
    ::unsetenv("PROGRAMDATA");
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    chave = site.issue_key();
    KeyStore(data.path() / "Morvala", user_protection()).save(chave);

    std::filesystem::create_directories(cliente);
    std::filesystem::copy_file(MORVALA_STANDIN_LOADER_EXE, loader);

    site.server().on("POST", "/api/fila/ingresso", [this](const RecordedRequest&) {
      std::shared_future<void> espera;
      std::string t;
      {
        std::lock_guard lock(mutex);
        espera = portao;
        t = ingresso;
      }
      if (espera.valid()) espera.wait();
      return Reply::json(200, json{{"fila", {{"estado", "reservada"}, {"ingresso", t}}}}.dump());
    });
    site.server().on("GET", "/api/fila", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      return Reply::json(200, json{{"fila", {{"estado", estado}}}}.dump());
    });
    site.server().on("POST", "/api/fila/sair",
                     Reply::json(200, R"({"fila":{"estado":"fora","motivo":"saiu"}})"));
  }

  ~Maquina() {
    write_file(registro / "sair", "");  // every stand-in loader still up leaves
    launcher.reset();
  }

  HeadlessProcess& iniciar() {
    // The lock shared with the other tests that start a loader ends with their test, not with
    // their loader: one may still be ending, and the launcher would take it for a running game.
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < prazo && loader_rodando()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    launcher = std::make_unique<HeadlessProcess>(
        MORVALA_HEADLESS_PEER_EXE, std::vector{peer_ports_variable({{"site", site.port()}})});
    return *launcher;
  }

  static bool loader_rodando() {
    const auto processos = list_processes();
    return processos && std::ranges::any_of(*processos, [](const ProcessEntry& p) {
             return p.name == "ArcaneMPLauncher.exe";
           });
  }

  std::vector<RecordedRequest> pedidos(const std::string& path) {
    return site.server().requests_to(path);
  }
  std::string link(const std::string& servidor, const std::string& ticket) {
    return "arcanemp://" + servidor + "?" + kSenha + "ticket=" + ticket;
  }
};

TEST(Game, StartsTheLoaderWithOneFetchedTicket) {
  TempFolder jogos;
  const auto jogo = jogos / "Hogwarts Legacy";
  write_file(jogo / "Phoenix/Binaries/Win64/HogwartsLegacy.exe", "MZ");
  write_file(
      jogos / "ProgramData/Epic/EpicGamesLauncher/Data/Manifests/hl.item",
      json{{"AppName", "fa4240e57a3c46b39f169041b7811293"}, {"InstallLocation", jogo.string()}}
          .dump());
  Maquina m({{"PROGRAMDATA", (jogos / "ProgramData").string()}});
  HeadlessProcess& launcher = m.iniciar();

  EXPECT_EQ(launcher.call("cliente_instalado")["value"], json(true));
  const json linha = launcher.call("abrir_jogo");
  ASSERT_EQ(linha["ok"], json(true)) << linha;
  const json& valor = linha["value"];
  ASSERT_TRUE(valor.is_object());
  EXPECT_EQ(valor.size(), 2u);
  EXPECT_EQ(valor["jogo"], jogo.string());
  EXPECT_EQ(dump_json(linha).find("a+b/c="), std::string::npos);  // the ticket stays native

  const auto pedidos = m.pedidos("/api/fila/ingresso");
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].method, "POST");
  EXPECT_EQ(pedidos[0].target, "/api/fila/ingresso");
  EXPECT_TRUE(pedidos[0].header("Authorization").has_value());

  // "localhost" resolves to 127.0.0.1; the ticket's "+", "/" and "=" are encoded.
  const std::string link = m.link("127.0.0.1:27014", "a%2Bb%2Fc%3D");
  const json registrado = chamada(m.registro.path(), valor["pid"].get<std::uint32_t>());
  EXPECT_EQ(registrado, (json{{"programa", m.loader.string()},
                              {"argumentos", {link}},
                              {"MafiaHubLaunchURL", link},
                              {"pasta", m.cliente.string()}}));
  EXPECT_EQ(read_file(m.cliente / "ArcaneMP_launcher.json"),
            R"({"game_executable_name":"HogwartsLegacy.exe","game_path":")" + jogo.string() +
                R"(","game_path_manual":true,"mod_dll_name":"ArcaneMPClient.dll"})");

  // The loader now runs: a new start is refused, and no ticket is asked for.
  EXPECT_EQ(launcher.call("abrir_jogo")["error"],
            erro(0, "jogo_aberto", "O jogo já está aberto (ArcaneMPLauncher.exe)."));
  EXPECT_EQ(m.pedidos("/api/fila/ingresso").size(), 1u);

  // Staff read the start in the log; neither the key, the ticket nor the game link is there.
  const json diagnostico = launcher.call("diagnostico");
  ASSERT_TRUE(diagnostico["value"].is_string()) << diagnostico;
  EXPECT_NE(diagnostico["value"].get<std::string>().find(" jogo loader_iniciado pid=" +
                                                         std::to_string(valor["pid"].get<int>())),
            std::string::npos)
      << diagnostico["value"].get<std::string>();
  expect_no_secret_in_log(m.data.path() / "Morvala", {m.chave, "a+b/c=", "a%2Bb%2Fc%3D", link},
                          diagnostico["value"]);
}

TEST(Game, EmptyTicketAndAServerHostThatDoesNotResolve) {
  Maquina m;
  {
    std::lock_guard lock(m.mutex);
    m.ingresso = "";
  }
  write_file(
      m.data / "Morvala/servidores.json",
      R"([{"id":"principal","nome":"Morvala","host":"nao-resolve.127.0.0.1","porta":27015,"teste":false}])");
  HeadlessProcess& launcher = m.iniciar();
  const json linha = launcher.call("abrir_jogo");
  ASSERT_EQ(linha["ok"], json(true)) << linha;
  EXPECT_EQ(linha["value"]["jogo"], json(nullptr));  // no game found: started anyway
  const json registrado = chamada(m.registro.path(), linha["value"]["pid"].get<std::uint32_t>());
  const std::string link = m.link("nao-resolve.127.0.0.1:27015", "");
  EXPECT_EQ(registrado["argumentos"], json::array({link}));
  EXPECT_EQ(registrado["MafiaHubLaunchURL"], link);
}

TEST(Game, ASecondCallWhileOpeningAnswersAbrindo) {
  Maquina m;
  std::promise<void> libera;
  {
    std::lock_guard lock(m.mutex);
    m.portao = libera.get_future().share();
  }
  HeadlessProcess& launcher = m.iniciar();
  const int primeira = launcher.send("abrir_jogo");
  ASSERT_TRUE(ate_que([&] { return !m.pedidos("/api/fila/ingresso").empty(); }));
  EXPECT_EQ(launcher.call("abrir_jogo")["error"], erro(0, "abrindo", "O jogo já está abrindo."));
  libera.set_value();
  const json linha = launcher.answer(primeira);
  ASSERT_EQ(linha["ok"], json(true)) << linha;
  EXPECT_EQ(m.pedidos("/api/fila/ingresso").size(), 1u);
  // Allowed again once the first has finished: the loader it started now runs.
  EXPECT_EQ(launcher.call("abrir_jogo")["error"]["codigo"], "jogo_aberto");
}

TEST(Game, ARunningGameRefusesTheStart) {
  struct Case {
    const char* name;
    std::string argv0;                 // the program name the other process shows
    std::optional<std::string> visto;  // the name in the refusal; nothing: the start goes on
  };
  const Case cases[] = {
      {"the game under a compatibility layer", "C:\\Games\\Phoenix\\HogwartsLegacy.exe",
       "HogwartsLegacy.exe"},
      {"another letter case", "/opt/jogo/hogwartslegacy.EXE", "hogwartslegacy.EXE"},
      {"a name that only contains it", "/opt/jogo/NotHogwartsLegacy.exe", std::nullopt},
  };
  Maquina m;
  HeadlessProcess& launcher = m.iniciar();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder proprio;  // the other process records and waits here
    ::setenv("MORVALA_LOADER_REGISTRO", proprio.path().c_str(), 1);
    auto outro =
        start_process(SpawnRequest{.program = MORVALA_STANDIN_LOADER_EXE, .arguments = {c.argv0}});
    ::setenv("MORVALA_LOADER_REGISTRO", m.registro.path().c_str(), 1);
    ASSERT_TRUE(outro.has_value()) << outro.error();
    ASSERT_FALSE(chamada(proprio.path(), outro->pid()).is_null());

    const json linha = launcher.call("abrir_jogo");
    if (c.visto) {
      EXPECT_EQ(linha["error"],
                erro(0, "jogo_aberto", "O jogo já está aberto (" + *c.visto + ")."));
      EXPECT_TRUE(m.pedidos("/api/fila/ingresso").empty());
    } else {
      EXPECT_EQ(linha["ok"], json(true)) << linha;
      EXPECT_EQ(m.pedidos("/api/fila/ingresso").size(), 1u);
    }
    write_file(proprio / "sair", "");
    EXPECT_TRUE(ate_que([&] { return outro->ended(); }));
  }
}

TEST(Game, LoaderEndingBeforeTheHideTellsThePage) {
  Maquina m;
  write_file(m.registro / "sair-ja", "");
  HeadlessProcess& launcher = m.iniciar();
  ASSERT_EQ(launcher.call("abrir_jogo")["ok"], json(true));
  const json evento = launcher.event("jogo-fechou");
  EXPECT_EQ(evento["payload"], (json{{"conectou", false}, {"saiu", true}}));
  EXPECT_EQ(m.pedidos("/api/fila").size(), 1u);
  EXPECT_EQ(m.pedidos("/api/fila/sair").size(), 1u);
  // Still running, window in sight: the page decides what comes next.
  EXPECT_EQ(launcher.call("cliente_instalado")["value"], json(true));
  EXPECT_EQ(launcher.wait_exit(0ms), std::nullopt);
}

TEST(Game, LoaderEndingAfterTheHideReleasesTheSlotAndQuits) {
  Maquina m;
  HeadlessProcess& launcher = m.iniciar();
  ASSERT_EQ(launcher.call("abrir_jogo")["ok"], json(true));
  EXPECT_EQ(launcher.event("janela")["payload"], "oculta");
  write_file(m.registro / "sair", "");
  EXPECT_EQ(launcher.wait_exit(20s), 0);
  EXPECT_TRUE(launcher.event("jogo-fechou", 0ms).is_null());
  EXPECT_EQ(m.pedidos("/api/fila").size(), 1u);
  EXPECT_EQ(m.pedidos("/api/fila/sair").size(), 1u);
}

TEST(Game, WindowBroughtBackBeforeTheLoaderEnds) {
  Maquina m;
  HeadlessProcess& launcher = m.iniciar();
  ASSERT_EQ(launcher.call("abrir_jogo")["ok"], json(true));
  EXPECT_EQ(launcher.event("janela")["payload"], "oculta");
  launcher.send_raw(R"({"janela":"mostrar"})");
  EXPECT_EQ(launcher.event("janela")["payload"], "visivel");
  write_file(m.registro / "sair", "");
  EXPECT_EQ(launcher.event("jogo-fechou")["payload"], (json{{"conectou", false}, {"saiu", true}}));
  EXPECT_EQ(launcher.wait_exit(0ms), std::nullopt);
}

TEST(Game, ConnectedWhileHiddenQuits) {
  Maquina m;
  {
    std::lock_guard lock(m.mutex);
    m.estado = "conectado";
  }
  HeadlessProcess& launcher = m.iniciar();
  ASSERT_EQ(launcher.call("abrir_jogo")["ok"], json(true));
  EXPECT_EQ(launcher.event("janela")["payload"], "oculta");
  // The first poll, 15 seconds after the start, sees the player in.
  EXPECT_EQ(launcher.wait_exit(40s), 0);
  EXPECT_EQ(m.pedidos("/api/fila").size(), 1u);
  EXPECT_TRUE(m.pedidos("/api/fila/sair").empty());
  // The log's last lines were written before the process ended.
  const std::string log = support_log_text(m.data.path() / "Morvala");
  EXPECT_NE(log.find(" jogo conectado\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(" saida codigo=0\n")) << log;
}

}  // namespace
}  // namespace morvala::test
