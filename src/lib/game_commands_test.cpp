#include "lib/game_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "fila/queue_state.h"
#include "memory_registry.h"
#include "site_stand_in.h"
#include "test_context.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::Reply;
using test::SiteStandIn;
using test::TempFolder;
using test::TestContext;
using test::write_file;

// The game commands in a whole test context: the stand-in site, a client folder of its own (the
// configured one, so nothing else is searched), the running processes the test says, and a loader
// that is a small script recording how it was started and leaving at once.
struct Jogo {
  SiteStandIn site;
  // Declared before the two paths below, which lie inside it.
  TempFolder pastas;
  std::filesystem::path cliente = pastas / "client";
  std::filesystem::path registro = pastas / "registro";
  std::map<std::string, std::string> env;
  std::string senha;
  // Read when the command asks for the list, not when the table is made, so a test may fill it at
  // any time before the call.
  std::vector<ProcessEntry> processos;
  bool sem_lista = false;
  test::MemoryRegistry registry;
  std::unique_ptr<TestContext> host;

  explicit Jogo(std::map<std::string, std::string> ambiente = {}, std::string senha_ = "")
      : env(std::move(ambiente)), senha(std::move(senha_)) {
    // Built in the constructor's body, when the other members are ready: the configuration step
    // reads the site's address, the client folder and the password through `this`.
    host = std::make_unique<TestContext>(test::TestContextOptions{
        .configure =
            [this](AppConfig& c) {
              c.site.url = site.url();
              c.cliente.pasta = cliente.string();
              c.servidor.senha = senha;
            },
        .env = env,
        .resolver = [](const std::string& host, std::uint16_t) -> std::optional<std::string> {
          // Only this host resolves, so a link shows whether the address or the host name was
          // used.
          if (host == "jogo.morvala.com.br") return "203.0.113.9";
          return std::nullopt;  // the others resolve to nothing (or IPv6 only)
        },
    });
    (*host)->keys.save(site.issue_key());
  }

  void instalar_loader() {
    // Writes to a temporary name and renames it when complete, so chamada() never reads a
    // half-written record. The four lines are the argument count, the argument, the variable and
    // the working folder.
    write_file(cliente / "ArcaneMPLauncher.exe",
               "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$1\" \"$MafiaHubLaunchURL\"; pwd; } > '" +
                   registro.string() + ".tmp' && mv '" + registro.string() + ".tmp' '" +
                   registro.string() + "'\n");
    std::filesystem::permissions(cliente / "ArcaneMPLauncher.exe",
                                 std::filesystem::perms::owner_all);
  }

  // What the loader recorded: the argument count, the argument, the variable and its folder.
  std::vector<std::string> chamada() {
    // The loader is a process of its own and may record after the command has answered. The wait
    // polls every 5 ms, 2000 times: about 10 s at most.
    for (int i = 0; i < 2000 && !std::filesystem::exists(registro); ++i) {
      std::this_thread::sleep_for(5ms);
    }
    std::vector<std::string> linhas;
    std::istringstream in(read_file(registro));
    for (std::string linha; std::getline(in, linha);) linhas.push_back(linha);
    return linhas;
  }

  std::vector<Command> tabela() {
    // No executable path, no drives and a registry in memory: the search sees only what the test
    // supplies.
    comandos::Maquina maquina{
        .registry = registry.registry(),
        .executavel = std::nullopt,
        .pastas = {.drive = [](char) -> std::optional<std::filesystem::path> { return {}; }},
        .processos = [this]() -> std::optional<std::vector<ProcessEntry>> {
          if (sem_lista) return std::nullopt;
          return processos;
        },
    };
    return {
        {"abrir_jogo",
         Mode::blocking,
         {},
         [maquina](Context& ctx, const json&) { return comandos::abrir_jogo_em(ctx, maquina); }},
        {"cliente_instalado",
         Mode::blocking,
         {},
         [maquina](Context& ctx, const json&) {
           return comandos::cliente_instalado_em(ctx, maquina);
         }},
    };
  }
  Answer call(const std::string& name) { return host->call(tabela(), name); }

  void site_entrega(Reply reply) { site.server().on("POST", "/api/fila/ingresso", reply); }
  std::size_t pedidos_de_ingresso() {
    return site.server().requests_to("/api/fila/ingresso").size();
  }
  LauncherState& state() { return (*host)->state; }
};

Answer falha(std::uint16_t status, std::string codigo, std::string mensagem) {
  return std::unexpected(CommandError{status, std::move(codigo), std::move(mensagem)});
}

TEST(GameCommands, ClienteInstalado) {
  Jogo j;
  EXPECT_EQ(j.call("cliente_instalado"), json(false));
  std::filesystem::create_directories(j.cliente / "ArcaneMPLauncher.exe");
  EXPECT_EQ(j.call("cliente_instalado"), json(false));  // a folder, not the loader
  std::filesystem::remove(j.cliente / "ArcaneMPLauncher.exe");
  j.instalar_loader();
  EXPECT_EQ(j.call("cliente_instalado"), json(true));
}

TEST(GameCommands, RefusedBeforeTheTicket) {
  struct Case {
    const char* name;
    bool loader;
    std::map<std::string, std::string> env;
    std::vector<std::string> processos;
    Answer answer;
  };
  // The cases without SystemRoot get past the runtime check; pointing it at a folder that does not
  // exist is what makes that check fail. In the third case the game is second in the list, so the
  // whole list has to be searched.
  const Case cases[] = {
      {"no client", false, {}, {}, falha(0, "sem_cliente", "Falta instalar o multiplayer.")},
      {"runtime missing",
       true,
       {{"SystemRoot", "/nenhum/Windows"}},
       {},
       falha(0, "launcher",
             "Falta o Visual C++ Redistributable x64 (msvcp140.dll). Instale pelo "
             "https://aka.ms/vs/17/release/vc_redist.x64.exe e abra o launcher de novo.")},
      {"the game runs, named in another case",
       true,
       {},
       {"bash", "hogwartslegacy.EXE"},
       falha(0, "jogo_aberto", "O jogo já está aberto (hogwartslegacy.EXE).")},
      {"the loader runs",
       true,
       {},
       {"ArcaneMPLauncher.exe"},
       falha(0, "jogo_aberto", "O jogo já está aberto (ArcaneMPLauncher.exe).")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Jogo j(c.env);
    if (c.loader) j.instalar_loader();
    for (const auto& nome : c.processos) j.processos.push_back({42, nome});
    // Stores a ticket and the state "reservada", so a refusal that touched either would show in
    // the checks after the call.
    sanitize_queue_state(json{{"estado", "reservada"}, {"ingresso", "guardado"}}, j.state());
    EXPECT_EQ(j.call("abrir_jogo"), c.answer);
    EXPECT_EQ(j.state().ingresso.get(), "guardado");  // kept for the next try
    EXPECT_EQ(j.pedidos_de_ingresso(), 0u);
    EXPECT_FALSE(j.state().abrindo);
    EXPECT_EQ(j.state().estado_fila.get(), "reservada");
  }
}

TEST(GameCommands, AStartUnderWayRefusesAndChangesNothing) {
  Jogo j;
  j.instalar_loader();
  j.state().abrindo = true;
  j.state().ingresso.set("guardado");
  EXPECT_EQ(j.call("abrir_jogo"), falha(0, "abrindo", "O jogo já está abrindo."));
  // Still up: a refused call must not lower the flag of the start that holds it.
  EXPECT_TRUE(j.state().abrindo);
  EXPECT_EQ(j.state().ingresso.get(), "guardado");
  j.state().abrindo = false;
}

TEST(GameCommands, TicketOfTheQueueStateUsedWithoutARequest) {
  Jogo j;
  j.instalar_loader();
  sanitize_queue_state(json{{"estado", "reservada"}, {"ingresso", "a+b/c="}}, j.state());
  // Kept to show that a successful start advances the generation exactly once.
  const auto geracao = j.state().geracao_fila.load();

  const Answer answer = j.call("abrir_jogo");
  ASSERT_TRUE(answer.has_value()) << answer.error().mensagem;
  EXPECT_EQ(j.pedidos_de_ingresso(), 0u);
  // The host is replaced by its resolved address and the ticket is percent-encoded: "+" becomes
  // %2B, "/" becomes %2F and "=" becomes %3D.
  const std::string link = "arcanemp://203.0.113.9:27014?ticket=a%2Bb%2Fc%3D";
  // One argument, and the same link in the variable as well. The loader runs inside the client
  // folder.
  EXPECT_EQ(j.chamada(), (std::vector<std::string>{"1", link, link, j.cliente.string()}));
  // {pid, jogo} and nothing else: never the ticket.
  ASSERT_TRUE(answer->is_object());
  EXPECT_EQ(answer->size(), 2u);
  EXPECT_GT(answer->at("pid").get<std::uint32_t>(), 0u);
  // The environment is empty and nothing leads to a game folder, yet the start succeeds.
  EXPECT_EQ(answer->at("jogo"), json(nullptr));
  EXPECT_EQ(dump_json(*answer).find("a+b"), std::string::npos);

  EXPECT_EQ(j.state().ingresso.get(), std::nullopt);
  EXPECT_EQ(j.state().estado_fila.get(), "jogo");
  EXPECT_EQ(j.state().geracao_fila.load(), geracao + 1);
  EXPECT_FALSE(j.state().abrindo);
  EXPECT_EQ((*j.host)->threads.running(), 1u);  // the watcher
}

TEST(GameCommands, TicketFetchedWithOneRequestForTheChosenServer) {
  // The space and the "&" show the encoding of the password, a%20b%26c; a bare "&" would start
  // another parameter.
  Jogo j({}, "a b&c");
  j.instalar_loader();
  (*j.host)->servers.aplicar_lista_do_site(
      json::array({{{"id", "principal"}, {"host", "jogo.127.0.0.1"}, {"porta", 27014}},
                   {{"id", "teste-1"}, {"host", "teste.127.0.0.1"}, {"porta", 7777}}}),
      "teste-1");
  // The ticket is an empty text, which counts as a ticket and must not end in "sem_ingresso".
  j.site_entrega(Reply::json(200, R"({"fila":{"estado":"reservada","ingresso":""}})"));

  ASSERT_TRUE(j.call("abrir_jogo").has_value());
  const auto pedidos = j.site.server().requests_to("/api/fila/ingresso");
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].method, "POST");
  // The request must name the chosen server, since "teste-1" is not the first of the list.
  EXPECT_EQ(pedidos[0].query(), "servidor=teste-1");
  EXPECT_TRUE(pedidos[0].header("Authorization").has_value());
  // Not resolved to IPv4: the host as written. Password first; an empty ticket ends the link.
  const std::string link = "arcanemp://teste.127.0.0.1:7777?password=a%20b%26c&ticket=";
  EXPECT_EQ(j.chamada(), (std::vector<std::string>{"1", link, link, j.cliente.string()}));
  EXPECT_EQ(j.state().ingresso.get(), std::nullopt);  // a fetched ticket is not kept
}

TEST(GameCommands, SiteAnswersWithoutATicket) {
  struct Case {
    const char* name;
    Reply reply;
    Answer answer;
  };
  // Four answers of the wrong shape share this error; only a refusal by the site keeps its own
  // status, code and text.
  const Answer sem_ingresso =
      falha(0, "sem_ingresso", "O site não enviou o ingresso de entrada. Tente de novo.");
  const Case cases[] = {
      {"no fila", Reply::json(200, "{}"), sem_ingresso},
      {"fila not an object", Reply::json(200, R"({"fila":"reservada"})"), sem_ingresso},
      {"ticket not a text", Reply::json(200, R"({"fila":{"ingresso":5}})"), sem_ingresso},
      {"an array", Reply::json(200, "[]"), sem_ingresso},
      {"the site's refusal passes through",
       Reply::json(403, R"({"codigo":"vaga_expirada","erro":"A vaga expirou."})"),
       falha(403, "vaga_expirada", "A vaga expirou.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Jogo j;
    j.instalar_loader();
    j.site_entrega(c.reply);
    EXPECT_EQ(j.call("abrir_jogo"), c.answer);
    // Exactly one request: a bad answer is not followed by another try.
    EXPECT_EQ(j.pedidos_de_ingresso(), 1u);
    EXPECT_FALSE(j.state().abrindo);
    EXPECT_EQ(j.state().estado_fila.get(), "");
    // No loader was started, so there must be no watcher either.
    EXPECT_EQ((*j.host)->threads.running(), 0u);
  }
}

TEST(GameCommands, SignedOutGoesBackToTheSignIn) {
  Jogo j;
  j.instalar_loader();
  (*j.host)->keys.erase();
  // No ticket is kept here, so the start has to ask the site for one, and that needs the key just
  // erased. A start with a kept ticket makes no such request.
  const Answer answer = j.call("abrir_jogo");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().status, 401);
  EXPECT_EQ(answer.error().codigo, "nao_autenticado");
}

TEST(GameCommands, LoaderThatCannotStartLosesTheTicketAnyway) {
  Jogo j;
  write_file(j.cliente / "ArcaneMPLauncher.exe", "MZ");  // not a program this system runs
  j.state().ingresso.set("guardado");
  const auto geracao = j.state().geracao_fila.load();
  // The loader is found and passes the checks, so the failure comes only at the very last step,
  // with the system's own reason in the message.
  EXPECT_EQ(
      j.call("abrir_jogo"),
      falha(0, "launcher", "Não foi possível abrir o ArcaneMPLauncher.exe: Permission denied"));
  EXPECT_EQ(j.state().ingresso.get(), std::nullopt);
  EXPECT_FALSE(j.state().abrindo);
  // Unchanged, because the generation advances only after a loader has started.
  EXPECT_EQ(j.state().geracao_fila.load(), geracao);
  // The settings were prepared and stay.
  EXPECT_TRUE(std::filesystem::exists(j.cliente / "ArcaneMP_launcher.json"));
}

TEST(GameCommands, NoProcessListSkipsTheCheckAndAFoundGameIsAnswered) {
  TempFolder dados;
  const auto jogo = dados / "Jogos" / "Hogwarts Legacy";
  write_file(jogo / "Phoenix/Binaries/Win64/HogwartsLegacy.exe", "MZ");
  // The manifest's InstallLocation leads to the game folder. PROGRAMDATA, set below, leads to the
  // manifest.
  write_file(
      dados / "ProgramData/Epic/EpicGamesLauncher/Data/Manifests/hl.item",
      json{{"AppName", "fa4240e57a3c46b39f169041b7811293"}, {"InstallLocation", jogo.string()}}
          .dump());
  Jogo j({{"PROGRAMDATA", (dados / "ProgramData").string()}});
  j.instalar_loader();
  // The list cannot be taken, which must let the start go on and not count as a running game.
  j.sem_lista = true;
  j.site_entrega(Reply::json(200, R"({"fila":{"ingresso":"t"}})"));
  const Answer answer = j.call("abrir_jogo");
  ASSERT_TRUE(answer.has_value()) << answer.error().mensagem;
  EXPECT_EQ(answer->at("jogo"), jogo.string());
  // Four lines recorded: the loader really ran.
  EXPECT_EQ(j.chamada().size(), 4u);
  // The folder found through the manifest is the one written to the loader's settings, the same
  // that the answer gives in `jogo`.
  EXPECT_EQ(read_file(j.cliente / "ArcaneMP_launcher.json"),
            R"({"game_executable_name":"HogwartsLegacy.exe","game_path":")" + jogo.string() +
                R"(","game_path_manual":true,"mod_dll_name":"ArcaneMPClient.dll"})");
}

}  // namespace
}  // namespace morvala
