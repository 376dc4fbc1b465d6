// A repair ended by the system (kill -9) at random moments, in a real launcher process: after
// every kill each client file is the damaged one it was or the right one, never a mix (a folder
// standing where a file belongs may be gone), and the next run finishes the repair.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <random>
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

TEST(ReparoInterrompido, KilledAtRandomMomentsEveryFileIsTheOldOneOrTheRightOne) {
  test::TempFolder origem;
  test::TempFolder local;
  test::TempFolder config;
  const fs::path zip = origem / "cliente.zip";
  const fs::path cliente = local / "Morvala" / "client";
  // Files far apart in the zip, so the repair asks for several ranges, one after another.
  const std::map<std::string, std::string> certo = {
      {"ArcaneMPLauncher.exe", "MZ loader"},     {"a.pak", test::pattern_bytes(0, 400000)},
      {"b.pak", test::pattern_bytes(1, 400000)}, {"c/d.dll", test::pattern_bytes(2, 300000)},
      {"c/e.txt", std::string(200000, 'e')},
  };
  std::vector<test::EntradaZip> entradas;
  for (const auto& [nome, conteudo] : certo) {
    entradas.push_back(
        {.nome = "ArcaneMP/" + nome, .conteudo = conteudo, .comprimir = nome != "a.pak"});
  }
  test::escrever_zip(zip, entradas);
  test::TestServer servidor;
  // A distant host: each 64 KiB piece takes a while, so the repair lasts about a second.
  servidor.on("GET", kCaminho, test::file_host({.file = zip, .pace = 30ms}));
  const std::vector<std::string> env = {
      "LOCALAPPDATA=" + local.path().string(),
      "XDG_CONFIG_HOME=" + config.path().string(),
      test::peer_ports_variable({{"site", servidor.port()}}),
      "MORVALA_TESTE_ZIP_URL=" + servidor.url() + kCaminho,
      "MORVALA_TESTE_ZIP_SHA256=" + test::file_sha256(zip),
      "MORVALA_TESTE_ZIP_TAMANHO=" + std::to_string(fs::file_size(zip))};
  {
    HeadlessProcess launcher(MORVALA_HEADLESS_SWAP_EXE, env);
    ASSERT_EQ(launcher.call("instalar_cliente", json::object(), 60s)["ok"], true);
  }

  // Damaged: one missing, one shorter, one changed in place, one a folder.
  std::map<std::string, std::optional<std::string>> estragado = {
      {"a.pak", std::nullopt},
      {"b.pak", certo.at("b.pak").substr(0, 1000)},
      {"c/d.dll", std::string(300000, 'x')},
      {"c/e.txt", std::nullopt},
  };
  const auto estragar = [&] {
    for (const auto& [nome, conteudo] : estragado) {
      fs::remove_all(cliente / nome);
      if (conteudo) test::write_file(cliente / nome, *conteudo);
    }
    fs::create_directories(cliente / "c/e.txt" / "dentro");
  };

  std::mt19937 sorte(20270105);
  std::uniform_int_distribution<int> momento(0, 1000);
  for (int rodada = 0; rodada < 8; ++rodada) {
    SCOPED_TRACE("round " + std::to_string(rodada));
    estragar();
    {
      HeadlessProcess launcher(MORVALA_HEADLESS_SWAP_EXE, env);
      launcher.send("reparar_cliente");
      std::this_thread::sleep_for(std::chrono::milliseconds(momento(sorte)));
      ::kill(launcher.pid(), SIGKILL);
      ASSERT_TRUE(launcher.wait_exit(10s).has_value());
    }
    for (const auto& [nome, conteudo] : certo) {
      SCOPED_TRACE(nome);
      const fs::path caminho = cliente / nome;
      const auto antes = estragado.find(nome);
      if (fs::is_regular_file(fs::symlink_status(caminho)) &&
          test::read_file(caminho) == conteudo) {
        continue;
      }
      ASSERT_NE(antes, estragado.end()) << "a file the repair had no reason to touch changed";
      if (nome == "c/e.txt") {
        EXPECT_TRUE(fs::is_directory(caminho) || !fs::exists(caminho));
      } else if (antes->second) {
        EXPECT_EQ(test::read_file(caminho), *antes->second)
            << "neither the old file nor the right one";
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(caminho)));
      }
    }
  }

  HeadlessProcess launcher(MORVALA_HEADLESS_SWAP_EXE, env);
  // Refused while a program named like the loader runs: other tests start theirs now and then.
  const auto sem_jogo_aberto = [&](const char* comando) {
    json resposta;
    for (int tentativa = 0; tentativa < 60; ++tentativa) {
      resposta = launcher.call(comando, json::object(), 60s);
      if (!resposta.contains("error") || resposta["error"]["codigo"] != "jogo_aberto") break;
      std::this_thread::sleep_for(500ms);
    }
    return resposta;
  };
  const json reparado = sem_jogo_aberto("reparar_cliente");
  ASSERT_EQ(reparado["ok"], true) << reparado;
  for (const auto& [nome, conteudo] : certo)
    EXPECT_EQ(test::read_file(cliente / nome), conteudo) << nome;
  const json verificado = sem_jogo_aberto("verificar_cliente");
  EXPECT_EQ(verificado["value"]["problemas"], json::array()) << verificado;
  // Only the client and what the launcher keeps beside it: no temporary file left in the client.
  for (const auto& entrada : fs::recursive_directory_iterator(cliente)) {
    const std::string nome = fs::relative(entrada.path(), cliente).generic_string();
    EXPECT_TRUE(certo.contains(nome) || nome == "c" || nome == ".morvala-zip" ||
                nome == "ArcaneMP_launcher.json")
        << nome;
  }
}

}  // namespace
}  // namespace morvala
