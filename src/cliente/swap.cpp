/*
 * Replaces the installed folder through two renames, so the old copy stays on disk until the new
 * one is in place. The folder with the ".velho" suffix carries the state between the steps: if a
 * run ends midway, recuperar_troca tells from its presence, and that of the client folder, whether
 * to put it back or delete it. It has to run before trocar_pastas, which deletes an old folder it
 * finds without asking whether a client folder exists.
 */
#include "cliente/swap.h"

#include <chrono>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error_text.h"

namespace morvala {

namespace {

// Per rename this gives 21 attempts with 20 waits of 500 ms between them, so at most 10 seconds of
// waiting on the clock.
constexpr int kTentativasExtras = 20;
constexpr std::chrono::milliseconds kEspera{500};

// Renames, trying again while the system answers access denied.
std::error_code renomear_com_paciencia(const std::filesystem::path& de,
                                       const std::filesystem::path& para, Clock& clock,
                                       const Renomear& renomear) {
  std::error_code erro = renomear(de, para);
  for (int tentativa = 0; erro == std::errc::permission_denied && tentativa < kTentativasExtras;
       ++tentativa) {
    clock.sleep_for(kEspera);
    erro = renomear(de, para);
  }
  return erro;
}

bool existe(const std::filesystem::path& caminho) {
  std::error_code ignorado;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing; a failed query counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(caminho, ignorado));
}

// A link or junction in the tree is removed as itself, never entered.
void apagar(const std::filesystem::path& caminho) { (void)remove_tree(caminho); }

}  // namespace

Renomear renomear_do_sistema() {
  return [](const std::filesystem::path& de, const std::filesystem::path& para) {
    return rename_entry(de, para);
  };
}

std::filesystem::path pasta_velha(const std::filesystem::path& cliente) {
  std::filesystem::path velha = cliente;
  velha += ".velho";
  return velha;
}

void recuperar_troca(const std::filesystem::path& preparo, const std::filesystem::path& cliente,
                     const Renomear& renomear) {
  const std::filesystem::path velha = pasta_velha(cliente);
  if (existe(velha)) {
    if (existe(cliente)) {
      apagar(velha);
    } else {
      (void)renomear(velha, cliente);
    }
  }
  if (existe(preparo)) apagar(preparo);
}

std::expected<void, std::string> trocar_pastas(const std::filesystem::path& preparo,
                                               const std::filesystem::path& cliente, Clock& clock,
                                               const Renomear& renomear) {
  const std::filesystem::path velha = pasta_velha(cliente);
  if (existe(velha)) apagar(velha);
  if (existe(cliente)) {
    if (const auto erro = renomear_com_paciencia(cliente, velha, clock, renomear)) {
      return std::unexpected("Não foi possível substituir a versão antiga do multiplayer (" +
                             system_error_text(erro) +
                             "). Feche o jogo e o ArcaneMP e tente de novo.");
    }
  }
  if (const auto erro = renomear_com_paciencia(preparo, cliente, clock, renomear)) {
    // On a first install there is no old folder to return. The result of this rename is dropped,
    // so the message carries the error that stopped the staging folder.
    if (existe(velha)) renomear_com_paciencia(velha, cliente, clock, renomear);
    return std::unexpected("Não foi possível colocar o cliente no lugar: " +
                           system_error_text(erro));
  }
  if (existe(velha)) apagar(velha);
  return {};
}

}  // namespace morvala
