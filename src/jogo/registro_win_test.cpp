// The client found through the "arcanemp" scheme's command line in the real registry (Wine's
// under test), written with reg.exe: quotes, spaces and arguments around the loader's path give
// the loader's folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "jogo/cliente.h"
#include "jogo_test_support.h"
#include "platform/processes.h"
#include "platform/registry.h"

namespace morvala::jogo {
namespace {

// Runs reg.exe to its end and requires exit code 0. ASSERT needs a function returning void, and a
// failed one leaves only this helper: the caller goes on to its own checks.
void reg(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "reg.exe");
  auto child = start_process(
      SpawnRequest{.program = L"C:\\windows\\system32\\reg.exe", .arguments = arguments});
  ASSERT_TRUE(child) << child.error();
  // Waits at most 3000 times 10 ms, about 30 seconds, so a stuck child fails the test instead of
  // hanging it.
  for (int i = 0; i < 3000 && !child->ended(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(child->ended());
  ASSERT_EQ(child->exit_code(), 0);
}

TEST(ClienteNoRegistro, LinhaDeComandoComAspasEArgumentosDaAPastaDoLoader) {
  Maquina maquina;
  const auto loader = maquina.arquivo("Program Files\\Arcane MP\\ArcaneMPLauncher.exe");
  maquina.arquivo("Program Files\\Arcane MP\\ArcaneMPClient.dll");
  const std::string program = loader.string();
  const std::string key = "HKCU\\Software\\Classes\\arcanemp\\shell\\open\\command";
  struct Caso {
    const char* nome;
    std::string comando;
  } const casos[] = {
      {"entre aspas, com \"%1\"", "\"" + program + "\" \"%1\""},
      {"entre aspas, com argumentos", "\"" + program + "\" --url \"%1\" -x"},
      {"espaços em volta", "   \"" + program + "\" %1   "},
      {"sem aspas: o primeiro .exe encerra o caminho", program + " %1"},
  };
  Ambiente ambiente = maquina.ambiente();
  // Only the registry is the real one; the rest of the environment stays the test machine's.
  ambiente.registry = system_registry();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // "/ve" sets the key's default value, and "/f" overwrites the previous row's without a
    // question that nobody would answer.
    reg({"add", key, "/ve", "/d", c.comando, "/f"});
    EXPECT_EQ(localizar_cliente(ambiente), loader.parent_path());
  }
  // Removes the whole scheme key. The loader's files are still on disk, so finding nothing shows
  // that the registry alone led to them.
  reg({"delete", "HKCU\\Software\\Classes\\arcanemp", "/f"});
  EXPECT_EQ(localizar_cliente(ambiente), std::nullopt);
}

}  // namespace
}  // namespace morvala::jogo
