// The headless launcher with a swap that pauses between its two renames, so a test can end the
// process in that gap. The client download's address, digest and size come from the test
// (MORVALA_TESTE_ZIP_URL, MORVALA_TESTE_ZIP_SHA256, MORVALA_TESTE_ZIP_TAMANHO), since the zip
// is made by the test. Test builds only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "lib/commands.h"
#include "peer_settings.h"
#include "shell/headless_shell.h"

namespace {

std::string variavel(const char* nome) {
  const char* valor = std::getenv(nome);
  return valor ? valor : "";
}

}  // namespace

int main() {
  using namespace morvala;
  auto settings = test::peer_context_settings();
  if (!settings) {
    std::fprintf(stderr, "%s\n", settings.error().c_str());
    return 1;
  }
  AppConfig& config = settings->config;
  config.cliente.download.url = variavel("MORVALA_TESTE_ZIP_URL");
  config.cliente.download.sha256 = variavel("MORVALA_TESTE_ZIP_SHA256");
  config.cliente.download.tamanho = std::stoull("0" + variavel("MORVALA_TESTE_ZIP_TAMANHO"));
  settings->renomear = [sistema = renomear_do_sistema()](const std::filesystem::path& de,
                                                         const std::filesystem::path& para) {
    const std::error_code erro = sistema(de, para);
    if (!erro && para.filename() == "client.velho") {
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return erro;
  };
  return run_headless_shell(std::move(*settings), command_table(), stdin, stdout);
}
