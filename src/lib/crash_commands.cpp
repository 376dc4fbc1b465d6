/*
 * Answers the two crash commands: one lists the crash folders marked against the sent list, the
 * other gathers what an upload needs from the context and runs it under the shared `enviando`
 * flag.
 */
#include "lib/crash_commands.h"

#include "core/identity.h"
#include "crash/crash_folders.h"
#include "crash/crash_upload.h"
#include "crash/sent_list.h"

namespace morvala::comandos {

Answer crashes(Context& ctx, const json&) {
  return json(listar_crashes(pastas_de_crash(ctx.env), ler_enviados(ctx.data_folder)));
}

Answer enviar_crash(Context& ctx, const json& args) {
  if (ctx.state.enviando.exchange(true)) {
    return std::unexpected(CommandError{0, "enviando", "Um crash já está sendo enviado."});
  }
  // Built only after the exchange has won the flag, so a refused second call never lowers it for
  // the upload still running.
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{ctx.state.enviando};

  const auto sent = morvala::enviar_crash(
      EnvioDeCrash{
          .site = ctx.site,
          .raizes = pastas_de_crash(ctx.env),
          .data_folder = ctx.data_folder,
          .servidor = ctx.servers.servidor_atual(),
          .versao = std::string(kVersion),
          .agora = ctx.clock.wall(),
          .emit = ctx.emitter(),
      },
      args.at("id").get<std::string>(), args.at("nota").get<std::string>());
  if (!sent) return std::unexpected(sent.error());
  return *sent;
}

}  // namespace morvala::comandos
