// The install commands as the page calls them: the run, its single slot, its cancel (by the page
// and by the exit cleanup) and how outcomes reach the page.
#include "lib/install_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "cliente/install.h"
#include "file_host.h"
#include "lib/exit_cleanup.h"
#include "pattern.h"
#include "test_context.h"
#include "test_zips.h"

namespace morvala {
namespace {

namespace fs = std::filesystem;
using test::EntradaZip;
using test::TestContext;

constexpr const char* kCaminho = "/arcanemp/ArcaneMP-morvala-1.15.1.zip";

// A file host serving a small client zip, and a launcher configured for it.
struct Cenario {
  // Order matters: `zip` is built from `origem`, and `servidor`, declared last, is destroyed
  // first, while the folder with the file it serves still exists.
  test::TempFolder origem;
  fs::path zip = origem / "cliente.zip";
  test::TestServer servidor;

  explicit Cenario(test::Stream forma = {}) {
    // The big entry is stored uncompressed, which keeps the zip above 600000 bytes, so a stall
    // after 300000 falls in the middle of the download. Unpacked, the two files come to 2 + 600000
    // = 600002 bytes.
    test::escrever_zip(zip, {{.nome = "ArcaneMP/ArcaneMPLauncher.exe", .conteudo = "MZ"},
                             {.nome = "ArcaneMP/dados.bin",
                              .conteudo = test::pattern_bytes(0, 600000),
                              .comprimir = false}});
    forma.file = zip;
    servidor.on("GET", kCaminho, test::file_host(forma));
  }

  // `extra` runs last, so a test can override the address, hash or size set here. The callback
  // keeps `this`, so the scenario must outlive the options.
  test::TestContextOptions opcoes(std::function<void(AppConfig&)> extra = {}) {
    return {.configure = [this, extra](AppConfig& config) {
      config.cliente.download.url = servidor.url() + kCaminho;
      config.cliente.download.sha256 = test::file_sha256(zip);
      config.cliente.download.tamanho = fs::file_size(zip);
      if (extra) extra(config);
    }};
  }

  // Waits until the server has stopped sending in its latest stream. Tests call this before
  // cancelling, so that the cancel lands in mid-download and not before the request or after the
  // end.
  bool parado() const {
    return servidor.wait_for([&] {
      const auto streams = servidor.streams();
      return !streams.empty() && streams.back().state == test::StreamRecord::State::stalled;
    });
  }
};

// The partial file is found by the configured hash, so this follows whatever hash the test has
// set.
fs::path parte(TestContext& host) {
  return arquivo_parcial(host->data_folder, host->config.cliente.download.sha256);
}

TEST(InstallCommands, InstallsIntoTheDefaultClientFolderWhateverTheConfiguredFolder) {
  Cenario cenario;
  test::TempFolder outra;
  // Another client folder is configured on purpose; the install must leave it empty and use the
  // data folder.
  TestContext host(
      cenario.opcoes([&](AppConfig& config) { config.cliente.pasta = outra.path().string(); }));

  EXPECT_EQ(host.call("instalar_cliente"), json(nullptr));

  const fs::path cliente = host->data_folder / "client";
  EXPECT_EQ(test::read_file(cliente / "ArcaneMPLauncher.exe"), "MZ");
  // The marker file inside the client holds the hash of the zip it came from.
  EXPECT_EQ(test::read_file(cliente / ".morvala-zip"), host->config.cliente.download.sha256);
  EXPECT_TRUE(fs::is_empty(outra.path()));
  EXPECT_FALSE(host->state.instalacao_atual.get());
  const auto eventos = host.shell.events_named("instalacao");
  ASSERT_FALSE(eventos.empty());
  EXPECT_EQ(eventos.front()["fase"], "baixando");
  const std::uint64_t T = host->config.cliente.download.tamanho;
  EXPECT_EQ(eventos.back(), (json{{"fase", "pronto"}, {"feito", T}, {"total", T}}));
  // The launcher's own user agent, no key.
  const auto pedido = cenario.servidor.requests_to(kCaminho).at(0);
  EXPECT_EQ(pedido.header("user-agent"), launcher_user_agent());
  EXPECT_EQ(pedido.header("authorization"), std::nullopt);

  // Installed already: the whole procedure runs again.
  EXPECT_EQ(host.call("instalar_cliente"), json(nullptr));
  // Two requests in total, one per run: the matching marker from the first run does not cut the
  // second one short.
  EXPECT_EQ(cenario.servidor.requests_to(kCaminho).size(), 2u);
}

TEST(InstallCommands, OneRunAtATimeAndThePagesCancelPausesIt) {
  Cenario cenario({.stall_after = 300000});
  TestContext host(cenario.opcoes());
  std::optional<Answer> primeira;
  // Started without waiting: the answer reaches `primeira` later, when the shell is pumped, which
  // leaves the test free to make other calls in the meantime.
  run_command(*host, command_table(), "instalar_cliente", json::object(),
              [&](Answer answer) { primeira = std::move(answer); });
  ASSERT_TRUE(cenario.parado());

  EXPECT_EQ(
      host.call("instalar_cliente"),
      std::unexpected(CommandError{0, "instalando", "O multiplayer já está sendo instalado."}));
  EXPECT_FALSE(primeira.has_value());  // undisturbed
  EXPECT_EQ(host.call("cancelar_instalacao"), json(nullptr));
  // Cancelling only raises the flag; the first run's answer still has to be pumped through before
  // it can be checked.
  ASSERT_TRUE(host.shell.pump([&] { return primeira.has_value(); }));
  EXPECT_EQ(*primeira, std::unexpected(CommandError{0, "cancelado", "Download pausado."}));
  EXPECT_FALSE(host->state.instalacao_atual.get());

  // Paused, not lost: the next run asks for the rest.
  const std::uint64_t guardado = fs::file_size(parte(host));
  // This host has no `stall_after`, so the second run can finish.
  cenario.servidor.on("GET", kCaminho, test::file_host({.file = cenario.zip}));
  EXPECT_EQ(host.call("instalar_cliente"), json(nullptr));
  const auto pedidos = cenario.servidor.requests_to(kCaminho);
  // The server having sent bytes does not mean the client had written them when it was cancelled.
  // With 300000 bytes kept the header is "bytes=300000-"; with none kept, no range is asked for.
  EXPECT_EQ(pedidos.back().header("range"),
            guardado > 0 ? std::optional("bytes=" + std::to_string(guardado) + "-") : std::nullopt);
}

TEST(InstallCommands, TheExitCleanupCancelsTheDownloadAndKeepsThePartFile) {
  Cenario cenario({.stall_after = 300000});
  TestContext host(cenario.opcoes());
  std::optional<Answer> resposta;
  run_command(*host, command_table(), "instalar_cliente", json::object(),
              [&](Answer answer) { resposta = std::move(answer); });
  ASSERT_TRUE(cenario.parado());

  // No cancel command is sent here: the cleanup alone has to stop the run.
  run_exit_cleanup(*host);

  ASSERT_TRUE(host.shell.pump([&] { return resposta.has_value(); }));
  EXPECT_EQ(*resposta, std::unexpected(CommandError{0, "cancelado", "Download pausado."}));
  EXPECT_TRUE(fs::exists(parte(host)));
  // The run was stopped while downloading, so no client folder may have appeared.
  EXPECT_FALSE(fs::exists(host->data_folder / "client"));
}

TEST(InstallCommands, TheExitWaitsForASwapUnderWay) {
  Cenario cenario;
  // The swap pauses between its two renames, a gap the exit then falls into.
  std::promise<void> no_meio;
  auto opcoes = cenario.opcoes();
  // Wraps the real rename so the test can act between the two steps of the swap. The first step
  // moves the old client to `client.velho`, which is how the hook recognises it.
  opcoes.renomear = [&](const fs::path& de, const fs::path& para) {
    const std::error_code erro = renomear_do_sistema()(de, para);
    if (para.filename() == "client.velho") {
      // Signals after the real rename, so the gap already exists when the test wakes up. A promise
      // can be set once, which is enough for the single install here.
      no_meio.set_value();
      // Keeps the gap open long enough for the exit cleanup to begin inside it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return erro;
  };
  TestContext host(std::move(opcoes));
  const fs::path cliente = host->data_folder / "client";
  // An old client is needed: without one there is nothing to move aside, and the wait for the
  // signal below depends on that move.
  test::write_file(cliente / "antigo.txt", "versão anterior");
  std::optional<Answer> resposta;
  run_command(*host, command_table(), "instalar_cliente", json::object(),
              [&](Answer answer) { resposta = std::move(answer); });
  no_meio.get_future().wait();
  ASSERT_FALSE(fs::exists(cliente));  // the gap: the old client aside, the new one not in place

  run_exit_cleanup(*host);

  // Checked straight after the cleanup, without pumping: the cleanup itself must have waited until
  // the new client was in place and both side folders were gone.
  EXPECT_EQ(test::read_file(cliente / "ArcaneMPLauncher.exe"), "MZ");
  EXPECT_FALSE(fs::exists(host->data_folder / "client.velho"));
  EXPECT_FALSE(fs::exists(host->data_folder / "client.novo"));
  // What the answer says does not matter here, but it must arrive before the test ends, because
  // the callback writes to the local `resposta`.
  ASSERT_TRUE(host.shell.pump([&] { return resposta.has_value(); }));
}

TEST(InstallCommands, AStartMendsWhatAnEndedProcessLeftInTheDataFolder) {
  struct Caso {
    const char* nome;
    std::vector<const char*> antes;  // folders present, each holding one file "x"
    // The complete listing expected after the start, so a leftover folder fails the case as surely
    // as a missing one.
    std::vector<std::string> depois;
  };
  // The rule the cases trace: with no `client`, `client.velho` takes its place; with a `client`,
  // it stays and the side folders go. `client.novo` is dropped in every case, as it may be half
  // unpacked.
  const Caso casos[] = {
      {"cut between the two renames",
       {"client.velho", "client.novo"},
       {"Morvala/", "Morvala/client/", "Morvala/client/x"}},
      {"cut before the old folder went",
       {"client", "client.velho"},
       {"Morvala/", "Morvala/client/", "Morvala/client/x"}},
      {"cut during the unpacking",
       {"client", "client.novo"},
       {"Morvala/", "Morvala/client/", "Morvala/client/x"}},
      {"a staging folder and an update's download", {"client.novo", "atualizacao"}, {"Morvala/"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    test::TempFolder area;
    for (const char* pasta : c.antes) {
      // The content is the folder's own name, so after the start the file tells which folder
      // became `client`.
      test::write_file(area / "Morvala" / pasta / "x", pasta);
    }
    TestContext host;
    // A context over that folder is a launcher start.
    ContextSettings settings{.config = host->config,
                             .shell = host.shell.port(),
                             .clock = &host.clock,
                             .data_folder = area / "Morvala",
                             .support_log = false};  // only the client folders are looked at
    // Constructing the context is the whole action under test; no command is called.
    const Context inicio(std::move(settings));
    EXPECT_EQ(test::listar(area.path()), c.depois);
    // Matches just the first case, where the old folder must have been moved back. The second case
    // also has `client.velho`, but lists `client` first and so takes the other branch.
    if (c.antes.front() == std::string("client.velho")) {
      EXPECT_EQ(test::read_file(area / "Morvala" / "client" / "x"), "client.velho");
    } else if (c.depois.size() > 1) {
      // Reached by the two cases that began with a `client`; the last case expects one listed
      // entry and has no file to read.
      EXPECT_EQ(test::read_file(area / "Morvala" / "client" / "x"), "client");
    }
  }
}

TEST(InstallCommands, CancelarInstalacaoWithNothingRunningChangesNothing) {
  TestContext host;
  EXPECT_EQ(host.call("cancelar_instalacao"), json(nullptr));
  EXPECT_FALSE(host->state.instalacao_atual.get());
  EXPECT_FALSE(fs::exists(host->data_folder / "download"));
  EXPECT_FALSE(fs::exists(host->data_folder / "client"));
  EXPECT_TRUE(host.shell.events_named("instalacao").empty());
}

TEST(InstallCommands, AFailedRunAnswersInstalacaoWithThePlayersMessage) {
  Cenario cenario;
  // The server sends a sound zip and the expected hash is replaced, so the download completes and
  // fails at the comparison.
  TestContext host(cenario.opcoes(
      [](AppConfig& config) { config.cliente.download.sha256 = std::string(64, 'f'); }));
  EXPECT_EQ(host.call("instalar_cliente"),
            std::unexpected(CommandError{
                0, "instalacao",
                "O arquivo baixado veio corrompido. Tente de novo; se o erro continuar, avise a "
                "staff."}));
  // A failed run frees the slot too, so the player can try again.
  EXPECT_FALSE(host->state.instalacao_atual.get());
}

// The check and the repair as the page calls them: the answer's shape, the refusals and the cancel.
namespace verificacao {

// The machine's process list holds the loaders other tests start now and then: the check and the
// repair run here on a machine where nothing runs (the refusal has its own case).
comandos::Maquina quieta() {
  comandos::Maquina maquina;
  // An empty list, not an absent one: the check does look for the game and finds nothing running.
  maquina.processos = [] { return std::optional(std::vector<ProcessEntry>{}); };
  return maquina;
}

std::span<const Command> tabela() {
  // Copies the real table and replaces two bodies, so calls still go by command name as the page
  // makes them. Being static, the vector outlives the returned span. The variable does not hide
  // the namespace in `comandos::`, because lookup before `::` ignores variables.
  static const std::vector<Command> comandos = [] {
    std::vector<Command> todos(command_table().begin(), command_table().end());
    for (Command& c : todos) {
      if (c.name == "verificar_cliente") {
        c.body = [](Context& ctx, const json&) {
          return comandos::verificar_cliente_em(ctx, quieta());
        };
      } else if (c.name == "reparar_cliente") {
        c.body = [](Context& ctx, const json&) {
          return comandos::reparar_cliente_em(ctx, quieta());
        };
      }
    }
    return todos;
  }();
  return comandos;
}

struct Instalado {
  Cenario cenario;
  TestContext host{cenario.opcoes()};
  fs::path cliente = host->data_folder / "client";
  // The host is built after the scenario whose options it reads. A failed install is reported with
  // EXPECT because gtest's ASSERT macros cannot be used in a constructor.
  Instalado() { EXPECT_EQ(host.call("instalar_cliente"), json(nullptr)); }
};

TEST(CheckCommands, AnswersTheFilesJudgedTheProblemsByPathAndTheBytesARepairFetches) {
  Instalado i;
  EXPECT_EQ(i.host.call(tabela(), "verificar_cliente"),
            (json{{"arquivos", 2}, {"problemas", json::array()}, {"baixar", 0}}));
  const auto progresso = i.host.shell.events_named("verificacao");
  ASSERT_FALSE(progresso.empty());
  // Progress counts unpacked bytes, 2 + 600000, not the size of the zip.
  EXPECT_EQ(progresso.back(), (json{{"feito", 600002}, {"total", 600002}}));

  fs::remove(i.cliente / "dados.bin");
  // "MX" is as long as the original "MZ", so the size cannot give it away; the content has to be
  // compared.
  test::write_file(i.cliente / "ArcaneMPLauncher.exe", "MX");
  const Answer answer = i.host.call(tabela(), "verificar_cliente");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["arquivos"], 2);
  EXPECT_EQ((*answer)["problemas"],
            (json{{{"caminho", "ArcaneMPLauncher.exe"}, {"motivo", "diferente"}},
                  {{"caminho", "dados.bin"}, {"motivo", "faltando"}}}));
  // Both entries sit side by side: one range of their headers and data.
  EXPECT_GT((*answer)["baixar"].get<std::uint64_t>(), 600002u);
  EXPECT_LT((*answer)["baixar"].get<std::uint64_t>(), 600002u + 200);
  EXPECT_EQ(i.host.call(tabela(), "reparar_cliente"), json(nullptr));
  EXPECT_EQ(test::read_file(i.cliente / "ArcaneMPLauncher.exe"), "MZ");
  EXPECT_EQ(test::read_file(i.cliente / "dados.bin"), test::pattern_bytes(0, 600000));
  EXPECT_FALSE(i.host->state.instalacao_atual.get());
  const auto reparo = i.host.shell.events_named("instalacao");
  // A repair reports through the install's event, with its own phase, and ends at the byte count
  // the check announced.
  EXPECT_EQ(reparo.back()["fase"], "reparando");
  EXPECT_EQ(reparo.back()["feito"], (*answer)["baixar"]);

  // The support log names the broken files and the bytes, never their contents.
  i.host->log.flush();
  // The log is flushed first so that the lines are in the file when it is read.
  const std::string log = test::read_file(i.host->log.file());
  EXPECT_NE(log.find("verificacao problema caminho=dados.bin motivo=faltando"), std::string::npos);
  EXPECT_NE(log.find("reparo fim baixados=" + (*answer)["baixar"].dump()), std::string::npos);
  EXPECT_EQ(log.find("MX"), std::string::npos);
}

TEST(CheckCommands, RefusedWithoutAClientWithoutARecordWhileTheGameRunsAndWhileAnInstallRuns) {
  {
    Cenario cenario;
    TestContext host(cenario.opcoes());
    for (const char* comando : {"verificar_cliente", "reparar_cliente"}) {
      EXPECT_EQ(host.call(tabela(), comando),
                std::unexpected(CommandError{0, "sem_cliente", "Falta instalar o multiplayer."}));
    }
  }
  {
    // Installed before the record existed: the full install, with its size.
    Instalado i;
    // The client stays in place and only its record goes, so the refusal comes from the record and
    // not from a missing client.
    fs::remove(i.host->data_folder / "client.arquivos.json");
    const Answer answer = i.host.call(tabela(), "verificar_cliente");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().codigo, "sem_registro");
    // The zip is a little over 600000 bytes, which the message shows as 1 MB.
    EXPECT_NE(answer.error().mensagem.find("(1 MB)"), std::string::npos) << answer.error().mensagem;
  }
  {
    Instalado i;
    comandos::Maquina maquina;
    maquina.processos = [] {
      return std::optional(std::vector<ProcessEntry>{{.pid = 7, .name = "ArcaneMPLauncher.exe"}});
    };
    // The bodies are called directly because `tabela` fixes a machine where nothing runs.
    for (const auto& corpo : {comandos::verificar_cliente_em, comandos::reparar_cliente_em}) {
      const Answer answer = corpo(*i.host, maquina);
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().codigo, "jogo_aberto");
    }
  }
  {
    Instalado i;
    // Fills the slot by hand: a held slot is all the refusal looks at, so no real install is
    // needed.
    i.host->state.instalacao_atual.set(CancelFlag::make());
    EXPECT_EQ(
        i.host.call(tabela(), "verificar_cliente"),
        std::unexpected(CommandError{0, "instalando", "O multiplayer já está sendo instalado."}));
  }
}

TEST(CheckCommands,
     CancelarInstalacaoStopsARepairUnderWayAndAHostThatIgnoresRangesOffersTheInstall) {
  Instalado i;
  fs::remove(i.cliente / "dados.bin");
  // The missing file takes a range of about 600000 bytes, so a stall after 1000 catches the repair
  // in the middle of its fetch.
  i.cenario.servidor.on("GET", kCaminho,
                        test::file_host({.file = i.cenario.zip, .stall_after = 1000}));
  std::optional<Answer> resposta;
  run_command(*i.host, tabela(), "reparar_cliente", json::object(),
              [&](Answer answer) { resposta = std::move(answer); });
  ASSERT_TRUE(i.cenario.parado());
  // The slot works in both directions: a repair under way also keeps an install out.
  EXPECT_EQ(
      i.host.call("instalar_cliente"),
      std::unexpected(CommandError{0, "instalando", "O multiplayer já está sendo instalado."}));
  EXPECT_EQ(i.host.call("cancelar_instalacao"), json(nullptr));
  ASSERT_TRUE(i.host.shell.pump([&] { return resposta.has_value(); }));
  EXPECT_EQ(*resposta, std::unexpected(CommandError{0, "cancelado", "Reparo cancelado."}));
  // A repair cut short must not leave a partly fetched file under the real name.
  EXPECT_FALSE(fs::exists(i.cliente / "dados.bin"));

  // This host does not honour ranges, so the repair cannot fetch just the broken part and must
  // point the player to the full install.
  i.cenario.servidor.on("GET", kCaminho,
                        test::file_host({.file = i.cenario.zip}, test::Ranges::ignored));
  const Answer answer = i.host.call(tabela(), "reparar_cliente");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().codigo, "reinstalar");
  EXPECT_TRUE(answer.error().mensagem.ends_with("instale o multiplayer de novo (1 MB)."))
      << answer.error().mensagem;
}

}  // namespace verificacao
}  // namespace
}  // namespace morvala
