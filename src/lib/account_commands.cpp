#include "lib/account_commands.h"

#include "conta/key_store.h"
#include "lib/host.h"
#include "lib/launcher_state.h"
#include "servidor/server_list.h"
#include "site/login.h"
#include "site/site_client.h"

namespace morvala::comandos {

Answer tem_conta(const json&) { return KeyStore::shared().load().has_value(); }

Answer entrar_com_discord(const json&) {
  // A newer attempt retires the one still waiting, which then ends as cancelled.
  const CancelFlag cancel = new_cancel_flag();
  raise(launcher_state().login_atual.exchange(cancel));
  const auto result = morvala::entrar_com_discord(
      SiteClient::shared(), cancel, LoginSettings{.open_browser = abrir_no_navegador});
  if (!result) return std::unexpected(result.error());
  return nullptr;
}

Answer cancelar_login(const json&) {
  raise(launcher_state().login_atual.take());
  return nullptr;
}

Answer escolher_servidor(const json& args) {
  LauncherState& state = launcher_state();
  const std::string estado = state.estado_fila.get();
  if (state.abrindo.load() || (!estado.empty() && estado != "fora")) {
    return std::unexpected(CommandError{0, "na_fila", "Saia da fila antes de trocar de servidor."});
  }
  ++state.geracao_fila;
  state.ingresso.set(std::nullopt);
  const auto chosen = ServerListState::shared().escolher(args.at("id").get<std::string>());
  if (!chosen) return std::unexpected(chosen.error());
  return json(*chosen);
}

}  // namespace morvala::comandos
