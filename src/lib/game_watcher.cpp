#include "lib/game_watcher.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "fila/queue_state.h"

namespace morvala::comandos {

namespace {

using namespace std::chrono_literals;

constexpr auto kOcultarApos = 3s;
constexpr auto kIntervaloDeConsulta = 15s;
constexpr auto kPasso = 1s;

// Runs `pergunta` on the main thread and waits for its answer; nothing when `stop` comes first.
std::optional<bool> na_thread_principal(const Context& ctx, std::stop_token stop,
                                        std::function<bool()> pergunta) {
  struct Resposta {
    std::mutex mutex;
    std::condition_variable_any pronta;
    std::optional<bool> valor;  // guarded by mutex
  };
  auto resposta = std::make_shared<Resposta>();
  ctx.shell.post([resposta, pergunta = std::move(pergunta)] {
    const bool valor = pergunta();
    {
      std::lock_guard lock(resposta->mutex);
      resposta->valor = valor;
    }
    resposta->pronta.notify_all();
  });
  std::unique_lock lock(resposta->mutex);
  resposta->pronta.wait(lock, stop, [&] { return resposta->valor.has_value(); });
  return resposta->valor;
}

// On the main thread: the window exists and reports that it is not visible.
bool janela_oculta(const Context& ctx) {
  if (!ctx.shell.window_visible) return false;
  const std::optional<bool> visivel = ctx.shell.window_visible();
  return visivel.has_value() && !*visivel;
}

bool ainda_no_jogo(const Context& ctx) { return ctx.state.estado_fila.get() == "jogo"; }

// Gives the slot back when the site still holds it for the player; true when it was released.
bool liberar_vaga(Context& ctx, const std::string& estado) {
  if (estado != "aguardando" && estado != "conectando" && estado != "reservada" &&
      estado != "reconexao") {
    return false;
  }
  return ctx.site
      .request(Method::post, ctx.servers.com_servidor("/api/fila/sair"), std::nullopt, true)
      .has_value();
}

}  // namespace

void vigiar_jogo(Context& ctx, std::function<bool()> terminou, std::stop_token stop) {
  const auto inicio = ctx.clock.now();
  auto proxima_consulta = inicio + kIntervaloDeConsulta;
  bool oculta = false;
  bool conectado_visto = false;
  bool conectou = false;

  while (!terminou()) {
    if (!oculta && std::chrono::duration_cast<std::chrono::seconds>(ctx.clock.now() - inicio) >=
                       kOcultarApos) {
      ctx.shell.post([&ctx] {
        if (ctx.shell.hide_window) ctx.shell.hide_window();
      });
      oculta = true;
    }
    if (!conectado_visto && ctx.clock.now() >= proxima_consulta) {
      const auto estado = queue_estado_from_site(ctx.site, ctx.servers);
      proxima_consulta = ctx.clock.now() + kIntervaloDeConsulta;
      if (estado == "conectado") {
        conectou = conectado_visto = true;
        ctx.log.note("jogo conectado");
        // The player is in: a launcher out of sight has nothing left to do.
        const auto saiu = na_thread_principal(ctx, stop, [&ctx] {
          if (!janela_oculta(ctx) || !ainda_no_jogo(ctx)) return false;
          ctx.shell.exit(0);
          return true;
        });
        if (!saiu || *saiu) return;
      }
    }
    if (!ctx.clock.sleep_for(kPasso, stop)) return;
  }

  // The loader has ended.
  if (!ainda_no_jogo(ctx)) return;
  bool saiu = false;
  if (!conectado_visto) {
    const auto estado = queue_estado_from_site(ctx.site, ctx.servers);
    if (estado == "conectado") {
      conectou = true;
    } else if (estado) {
      saiu = liberar_vaga(ctx, *estado);
    }
  }
  ctx.state.estado_fila.set(saiu ? "fora" : "");
  ctx.shell.post([&ctx, conectou, saiu] {
    if (janela_oculta(ctx)) {
      ctx.shell.exit(0);
      return;
    }
    ctx.shell.deliver_event("jogo-fechou", json{{"conectou", conectou}, {"saiu", saiu}});
  });
}

}  // namespace morvala::comandos
