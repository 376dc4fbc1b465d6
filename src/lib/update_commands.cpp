/*
 * Checks for a newer launcher and installs it, answering with JSON, null or a launcher error. Both
 * commands run the same check against this build's version. Installing then hands the offer to
 * `install_update`, whose callbacks log, send `atualizacao` events to the page and start the
 * installer detached. Once that succeeds, the end of the process is posted to the shell, so it
 * happens outside the command body.
 */
#include "lib/update_commands.h"

#include "core/identity.h"
#include "platform/detached_start.h"

namespace morvala::comandos {

std::filesystem::path installer_folder(const std::filesystem::path& dados) {
  return dados / "atualizacao";
}

Answer verificar_atualizacao(Context& ctx, const json&) {
  const auto offer = check_for_update(*ctx.agent, ctx.update, kVersion);
  if (!offer) return std::unexpected(erro_launcher(offer.error()));
  // Two layers: the outer result holds a failed check, the inner one an absent offer, so being up
  // to date answers null and not an error.
  if (!*offer) {
    ctx.log.note("atualizacao nenhuma");
    return nullptr;
  }
  ctx.log.note("atualizacao oferecida versao=" + log_word((*offer)->versao));
  return json{{"versao", (*offer)->versao}, {"atual", (*offer)->atual}};
}

Answer instalar_atualizacao(Context& ctx, const json&) {
  // Nothing carries over from an earlier check: the manifest may have changed since.
  const auto offer = check_for_update(*ctx.agent, ctx.update, kVersion);
  if (!offer) return std::unexpected(erro_launcher(offer.error()));
  // The page may have shown an offer that is gone by now. Here a missing offer is an error,
  // because the player asked for an install.
  if (!*offer) return std::unexpected(erro_launcher("Não há atualização para instalar."));
  ctx.log.note("atualizacao baixando versao=" + log_word((*offer)->versao));

  const auto installed = install_update(
      *ctx.agent, ctx.update, **offer,
      InstallSteps{
          .folder = installer_folder(ctx.data_folder),
          .progress =
              [&ctx](std::uint64_t feito, std::optional<std::uint64_t> total) {
                // `total` is null while the size is unknown, so a page that computes a percentage
                // must check it first.
                ctx.emit("atualizacao",
                         json{{"feito", feito}, {"total", total ? json(*total) : json(nullptr)}});
              },
          .start = [&ctx](const std::filesystem::path& installer)
              -> std::expected<void, std::string> {
            // Downloaded, its signature and version checked: the installer takes over.
            ctx.log.note("atualizacao instalador_iniciado");
            const auto started = start_detached(installer, {"--passive"});
            if (!started) return std::unexpected(started.error());
            return {};
          },
          .clock = &ctx.clock,
          .waiting =
              [&ctx](std::uint64_t feito, std::optional<std::uint64_t> total,
                     std::chrono::seconds wait, bool never_connected) {
                ctx.log.note("atualizacao conexao_caiu feito=" + std::to_string(feito) +
                             " nova_tentativa_em_s=" + std::to_string(wait.count()) +
                             " sem_conexao=" + (never_connected ? "1" : "0"));
                // Same event name as the progress report; the two extra members mark a wait, with
                // `nova_tentativa_em` in whole seconds.
                ctx.emit("atualizacao", json{{"feito", feito},
                                             {"total", total ? json(*total) : json(nullptr)},
                                             {"nova_tentativa_em", wait.count()},
                                             {"sem_conexao", never_connected}});
              },
      });
  if (!installed) {
    ctx.log.note("atualizacao falhou motivo=" + log_word(installed.error()));
    return std::unexpected(
        erro_launcher("Não foi possível atualizar o launcher: " + installed.error() + "."));
  }
  // The installer replaces this launcher and starts the new one: end now, from the main thread,
  // after the progress events already posted.
  ctx.shell.post([&ctx] { ctx.shell.exit(0); });
  // The posted task holds `ctx` by reference and may run after this return, so the context must
  // outlive the command.
  return nullptr;
}

}  // namespace morvala::comandos
