// The client swap cut short in a real launcher process: the swap pauses between its two renames
// (the old client moved aside, the new one not yet in place) and the process ends there, killed
// by the system or closed by `fechar`. The player never ends up without a client.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "file_host.h"
#include "headless_process.h"
#include "pattern.h"
#include "peer_ports.h"
#include "temp_folder.h"
#include "test_server.h"
#include "test_zips.h"

namespace morvala {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HeadlessProcess;

constexpr const char* kCaminho = "/arcanemp/ArcaneMP.zip";

bool ate_que(const std::function<bool()>& condicao) {
  const auto limite = std::chrono::steady_clock::now() + 20s;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Cenario {
  test::TempFolder origem;
  test::TempFolder local;  // LOCALAPPDATA
  test::TempFolder config;
  fs::path zip = origem / "cliente.zip";
  fs::path dados = local / "Morvala";
  test::TestServer servidor;

  Cenario() {
    test::escrever_zip(zip, {{.nome = "ArcaneMP/ArcaneMPLauncher.exe", .conteudo = "MZ novo"},
                             {.nome = "ArcaneMP/dados.bin",
                              .conteudo = test::pattern_bytes(0, 300000),
                              .comprimir = false}});
    servidor.on("GET", kCaminho, test::file_host({.file = zip}));
    test::write_file(dados / "client" / "ArcaneMPLauncher.exe", "MZ antigo");
  }

  std::unique_ptr<HeadlessProcess> iniciar() {
    return std::make_unique<HeadlessProcess>(
        MORVALA_HEADLESS_SWAP_EXE,
        std::vector<std::string>{
            "LOCALAPPDATA=" + local.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
            test::peer_ports_variable({{"site", servidor.port()}}),
            "MORVALA_TESTE_ZIP_URL=" + servidor.url() + kCaminho,
            "MORVALA_TESTE_ZIP_SHA256=" + test::file_sha256(zip),
            "MORVALA_TESTE_ZIP_TAMANHO=" + std::to_string(fs::file_size(zip))});
  }

  // Starts an install and waits for the gap between the swap's two renames.
  void ate_o_meio_da_troca(HeadlessProcess& launcher) {
    launcher.send("instalar_cliente");
    ASSERT_TRUE(ate_que(
        [&] { return fs::exists(dados / "client.velho") && !fs::exists(dados / "client"); }));
  }

  std::string loader() const { return test::read_file(dados / "client" / "ArcaneMPLauncher.exe"); }
  bool sobras() const {
    return fs::exists(dados / "client.velho") || fs::exists(dados / "client.novo");
  }
};

TEST(TrocaInterrompida, AProcessKilledInTheGapFindsItsOldClientAtTheNextStart) {
  Cenario cenario;
  {
    auto launcher = cenario.iniciar();
    cenario.ate_o_meio_da_troca(*launcher);
    ::kill(launcher->pid(), SIGKILL);
    ASSERT_TRUE(launcher->wait_exit(10s).has_value());
  }
  ASSERT_FALSE(fs::exists(cenario.dados / "client"));

  auto seguinte = cenario.iniciar();
  ASSERT_FALSE(seguinte->call("info").is_null());

  EXPECT_EQ(cenario.loader(), "MZ antigo");
  EXPECT_FALSE(cenario.sobras());
  // And the next install puts the new client in place.
  const json instalado = seguinte->call("instalar_cliente", json::object(), 30s);
  EXPECT_EQ(instalado["ok"], true) << instalado;
  EXPECT_EQ(cenario.loader(), "MZ novo");
  EXPECT_FALSE(cenario.sobras());
}

TEST(TrocaInterrompida, FecharInTheGapWaitsForTheSwapToFinish) {
  Cenario cenario;
  auto launcher = cenario.iniciar();
  cenario.ate_o_meio_da_troca(*launcher);

  launcher->send("fechar");
  ASSERT_EQ(launcher->wait_exit(10s), std::optional<int>(0));

  EXPECT_EQ(cenario.loader(), "MZ novo");
  EXPECT_FALSE(cenario.sobras());
}

}  // namespace
}  // namespace morvala
