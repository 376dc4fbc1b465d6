#include "lib/install_commands.h"

#include "cliente/install.h"
#include "cliente/progress.h"
#include "site/site_client.h"

namespace morvala::comandos {

namespace {

// Empties `instalacao_atual` when the run ends, however it ends.
struct FimDaInstalacao {
  LauncherState& state;
  ~FimDaInstalacao() { state.instalacao_atual.take(); }
};

}  // namespace

Answer instalar_cliente(Context& ctx, const json&) {
  const CancelFlag flag = CancelFlag::make();
  const bool livre = ctx.state.instalacao_atual.with([&](CancelFlag& atual) {
    if (atual) return false;
    atual = flag;
    return true;
  });
  if (!livre) {
    return std::unexpected(CommandError{0, "instalando", "O multiplayer já está sendo instalado."});
  }
  const FimDaInstalacao fim{ctx.state};

  const AppConfig::Cliente& cliente = ctx.config.cliente;
  const auto resultado = instalar(Instalacao{
      .dados = ctx.data_folder,
      .pacote = {.url = cliente.download.url,
                 .sha256 = cliente.download.sha256,
                 .tamanho = cliente.download.tamanho,
                 .raiz = cliente.download.raiz,
                 .loader = cliente.loader},
      .agent = *ctx.agent,
      .clock = ctx.clock,
      .emit = ctx.emitter(),
      .cancel = flag.token(),
      .user_agent = launcher_user_agent(),
      .renomear = ctx.renomear,
      .troca = &ctx.state.troca_de_pastas,
  });
  if (resultado) return nullptr;
  if (resultado.error() == kCancelado) {
    return std::unexpected(CommandError{0, "cancelado", "Download pausado."});
  }
  return std::unexpected(CommandError{0, "instalacao", resultado.error()});
}

Answer cancelar_instalacao(Context& ctx, const json&) {
  ctx.state.instalacao_atual.get().raise();
  return nullptr;
}

}  // namespace morvala::comandos
