/*
 * Runs the client install as a single cancellable job. A call claims the slot instalacao_atual
 * with a fresh cancel flag, hands the flag's token to the installer and turns the result into an
 * answer. The cancel command reaches that run only through the flag in the slot, and the slot is
 * emptied when the run ends.
 */
#include "lib/install_commands.h"

#include <memory>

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

// The install's events to the page, with each new phase (and a wait before a retry) noted in the
// support log.
Emit noting_phases(Context& ctx) {
  // Shared, so that copies of the callback compare against the same last phase.
  auto last = std::make_shared<std::string>();
  return [&ctx, last, emit = ctx.emitter()](const std::string& event, const json& payload) {
    if (event == "instalacao" && payload.is_object()) {
      const std::string fase = payload.value("fase", "");
      // A retry leaves the last phase as it was: baixando, a wait, then baixando again gives one
      // phase line and one retry line.
      if (payload.contains("nova_tentativa_em")) {
        ctx.log.note("instalacao conexao_caiu feito=" +
                     std::to_string(payload.value("feito", std::uint64_t{0})) +
                     " nova_tentativa_em_s=" +
                     std::to_string(payload.value("nova_tentativa_em", 0)));
      } else if (fase != *last) {
        ctx.log.note("instalacao fase=" + log_word(fase) + " feito=" +
                     std::to_string(payload.value("feito", std::uint64_t{0})) + " total=" +
                     std::to_string(payload.value("total", std::uint64_t{0})));
        *last = fase;
      }
    }
    emit(event, payload);
  };
}

}  // namespace

Answer instalar_cliente(Context& ctx, const json&) {
  const CancelFlag flag = CancelFlag::make();
  // Test and claim happen in one step, so two calls cannot both find the slot empty.
  const bool livre = ctx.state.instalacao_atual.with([&](CancelFlag& atual) {
    if (atual) return false;
    atual = flag;
    return true;
  });
  if (!livre) {
    return std::unexpected(CommandError{0, "instalando", "O multiplayer já está sendo instalado."});
  }
  // Built only after the claim; a refused call returns earlier and so leaves the running install's
  // flag in place.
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
      .emit = noting_phases(ctx),
      .cancel = flag.token(),
      .user_agent = launcher_user_agent(),
      .renomear = ctx.renomear,
      .troca = &ctx.state.troca_de_pastas,
  });
  if (resultado) return nullptr;
  // A cancel arrives as an error too, so it is told apart before the general failure.
  if (resultado.error() == kCancelado) {
    return std::unexpected(CommandError{0, "cancelado", "Download pausado."});
  }
  return std::unexpected(CommandError{0, "instalacao", resultado.error()});
}

Answer cancelar_instalacao(Context& ctx, const json&) {
  // Only raises the flag; the paused run gives its own answer later. With no run, nothing changes.
  ctx.state.instalacao_atual.get().raise();
  return nullptr;
}

}  // namespace morvala::comandos
