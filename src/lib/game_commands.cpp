/*
 * Tells whether the multiplayer client is installed and starts the game. A start first makes the
 * checks that can refuse it while the kept ticket is still untouched, then takes or requests a
 * ticket, prepares the settings, builds the link and runs the loader. Once the loader runs, the
 * queue state becomes "jogo" and a background thread watches the process. The shared `abrindo`
 * flag allows one start at a time. A start that fails leaves the queue state and its generation as
 * they were.
 */
#include "lib/game_commands.h"

#include <atomic>
#include <memory>
#include <system_error>

#include "core/url.h"
#include "jogo/cliente.h"
#include "jogo/loader.h"
#include "jogo/preparo.h"
#include "lib/game_watcher.h"

namespace morvala::comandos {

namespace {

// A started loader, before it is handed to the watcher.
struct Partida {
  std::optional<std::string> jogo;  // the game folder, when known
  ChildProcess processo;
};

// The ticket of the `fila` member of the site's answer.
std::optional<std::string> ingresso_da_resposta(const json& resposta) {
  if (!resposta.is_object()) return std::nullopt;
  const auto fila = resposta.find("fila");
  if (fila == resposta.end() || !fila->is_object()) return std::nullopt;
  const auto ingresso = fila->find("ingresso");
  if (ingresso == fila->end() || !ingresso->is_string()) return std::nullopt;
  // An empty text is accepted as a ticket; only a missing member or another type gives nothing.
  return ingresso->get<std::string>();
}

// Everything from the client check to the started loader; blocking.
std::expected<Partida, CommandError> iniciar_partida(Context& ctx, const Maquina& maquina) {
  const jogo::Ambiente ambiente = ambiente_do_jogo(ctx, maquina);
  const std::string& loader = ctx.config.cliente.loader;

  if (!jogo::localizar_cliente(ambiente)) {
    return std::unexpected(CommandError{0, "sem_cliente", "Falta instalar o multiplayer."});
  }
  if (auto pronto = jogo::conferir_requisitos(ambiente); !pronto) {
    return std::unexpected(erro_launcher(pronto.error()));
  }
  // A missing function and a list that could not be taken both skip the check, so the start is not
  // refused for lack of information.
  if (const auto processos = maquina.processos ? maquina.processos() : std::nullopt) {
    if (const auto nome = jogo::jogo_em_execucao(*processos, loader)) {
      return std::unexpected(
          CommandError{0, "jogo_aberto", "O jogo já está aberto (" + *nome + ")."});
    }
  }

  // The ticket is used once: from here on the kept one is gone, whatever happens next.
  std::optional<std::string> ingresso = ctx.state.ingresso.take();
  if (!ingresso) {
    const auto resposta = ctx.site.request(
        Method::post, ctx.servers.com_servidor("/api/fila/ingresso"), std::nullopt, true);
    if (!resposta) return std::unexpected(resposta.error());
    ingresso = ingresso_da_resposta(*resposta);
    if (!ingresso) {
      return std::unexpected(CommandError{
          0, "sem_ingresso", "O site não enviou o ingresso de entrada. Tente de novo."});
    }
  }

  // The same checks again: the request may have taken a while, and the runtime or the client
  // folder may have gone in the meantime. A refusal from here on costs the ticket.
  if (auto pronto = jogo::conferir_requisitos(ambiente); !pronto) {
    return std::unexpected(erro_launcher(pronto.error()));
  }
  const auto pasta = jogo::localizar_cliente(ambiente);
  if (!pasta) {
    return std::unexpected(
        erro_launcher("Os arquivos do multiplayer sumiram enquanto o jogo abria. Tente de novo."));
  }
  // Finding no game folder does not stop the start; the answer then carries null in `jogo`.
  std::optional<std::string> pasta_do_jogo = jogo::preparar_jogo(ambiente, *pasta);
  // Read once into a local, so the host and the port in the link belong to the same server.
  const ServerEntry servidor = ctx.servers.servidor_atual();
  const std::string link = jogo::montar_link(ctx.config.cliente.esquema,
                                             ctx.hosts.resolver_host(servidor.host, servidor.porta),
                                             servidor.porta, ctx.config.servidor.senha, *ingresso);
  auto processo = jogo::iniciar_loader(*pasta, loader, link);
  if (!processo) return std::unexpected(erro_launcher(processo.error()));
  return Partida{.jogo = std::move(pasta_do_jogo), .processo = std::move(*processo)};
}

// Clears `abrindo` however the start ends, an exception included.
struct FimDaAbertura {
  std::atomic<bool>& abrindo;
  ~FimDaAbertura() { abrindo = false; }
};

}  // namespace

jogo::Ambiente ambiente_do_jogo(const Context& ctx, const Maquina& maquina) {
  const AppConfig::Cliente& cliente = ctx.config.cliente;
  return jogo::Ambiente{
      .cliente = {.pasta = cliente.pasta,
                  .loader = cliente.loader,
                  .dll = cliente.dll,
                  .esquema = cliente.esquema},
      .data_folder = ctx.data_folder,
      .env = ctx.env,
      .registry = maquina.registry,
      .executavel = maquina.executavel,
      .sistema = maquina.pastas,
      // Players download the launcher from the community's site.
      .pagina_de_download = std::string(url_host(ctx.config.site.url)),
  };
}

Answer cliente_instalado_em(Context& ctx, const Maquina& maquina) {
  return jogo::localizar_cliente(ambiente_do_jogo(ctx, maquina)).has_value();
}

Answer abrir_jogo_em(Context& ctx, const Maquina& maquina) {
  LauncherState& state = ctx.state;
  // The exchange tests and raises the flag in one step, so of two simultaneous calls only one goes
  // on. The other returns before a guard exists and leaves the flag up.
  if (state.abrindo.exchange(true)) {
    return std::unexpected(CommandError{0, "abrindo", "O jogo já está abrindo."});
  }
  // The lambda limits the guard's life: `abrindo` falls as soon as the loader has started or
  // failed, before the steps below.
  std::expected<Partida, CommandError> partida = [&] {
    const FimDaAbertura fim{state.abrindo};
    return iniciar_partida(ctx, maquina);
  }();
  if (!partida) return std::unexpected(partida.error());

  // Done only after a successful start, so a failed one does not disturb the live queue follower.
  ctx.avancar_geracao_fila();
  state.estado_fila.set("jogo");
  // Takes the pid and the folder before the process is moved out of `partida` just below.
  const json resultado{{"pid", partida->processo.pid()},
                       {"jogo", partida->jogo ? json(*partida->jogo) : json(nullptr)}};
  // Shared because the watcher's thread goes on using the process after this call has returned.
  auto processo = std::make_shared<ChildProcess>(std::move(partida->processo));
  ctx.log.note("jogo loader_iniciado pid=" + std::to_string(processo->pid()));
  try {
    ctx.threads.start([&ctx, processo](std::stop_token stop) {
      vigiar_jogo(
          ctx,
          [&ctx, processo] {
            // Gives the watcher its end condition: false while the loader runs, then one log line
            // and true. An end without an exit code is logged as "sinal".
            if (!processo->ended()) return false;
            const auto code = processo->exit_code();
            ctx.log.note("jogo loader_terminou pid=" + std::to_string(processo->pid()) +
                         " codigo=" + (code ? std::to_string(*code) : std::string("sinal")));
            return true;
          },
          stop);
    });
  } catch (const std::system_error&) {
    // No thread for the watcher: the game was started and plays on, unwatched. The launcher
    // stays open and a new start finds the loader running.
  }
  return resultado;
}

// A default Maquina reads the registry, folders and processes of the real system, anew on each
// call.
Answer cliente_instalado(Context& ctx, const json&) { return cliente_instalado_em(ctx, Maquina{}); }

Answer abrir_jogo(Context& ctx, const json&) { return abrir_jogo_em(ctx, Maquina{}); }

}  // namespace morvala::comandos
