/*
 * Turns a join or a leave into one POST through the site client and returns only the sanitised
 * `fila` part of the answer. Both go through one helper, and a site error returns before the
 * answer is parsed, so the kept ticket and queue word stay as they were. The exit-time leave sends
 * its request on another thread, ignores the answer and only reads the queue word.
 */
#include "fila/queue_operations.h"

#include <chrono>
#include <stop_token>
#include <system_error>

#include "fila/queue_state.h"

namespace morvala {

namespace {

constexpr std::chrono::seconds kExitWait{3};

std::expected<json, CommandError> move_in_queue(SiteClient& site, ServerListState& servers,
                                                LauncherState& state, std::string_view path) {
  const auto answer = site.request(Method::post, servers.com_servidor(path), std::nullopt, true);
  if (!answer) return std::unexpected(answer.error());
  return fila_da_resposta(*answer, state);
}

}  // namespace

json fila_da_resposta(const json& answer, LauncherState& state) {
  if (!answer.is_object()) return nullptr;
  const auto fila = answer.find("fila");
  if (fila == answer.end()) return nullptr;
  return sanitize_queue_state(*fila, state);
}

std::expected<json, CommandError> entrar_na_fila(SiteClient& site, ServerListState& servers,
                                                 LauncherState& state) {
  return move_in_queue(site, servers, state, "/api/fila/entrar");
}

std::expected<json, CommandError> sair_da_fila(SiteClient& site, ServerListState& servers,
                                               LauncherState& state) {
  return move_in_queue(site, servers, state, "/api/fila/sair");
}

void leave_queue_on_exit(SiteClient& site, ServerListState& servers, LauncherState& state,
                         ThreadSet& threads, Clock& clock) {
  if (state.estado_fila.get() != "aguardando") return;
  // The one-shot signal: the request thread raises it when its request has ended.
  std::stop_source done;
  try {
    // `path` is built before the thread starts, so the thread refers only to `site`, which must
    // outlive the request even past the wait.
    threads.start([&site, path = servers.com_servidor("/api/fila/sair"), done](std::stop_token) {
      (void)site.request(Method::post, path, std::nullopt, true);
      // The captured `done` is const inside the lambda, so a copy raises the signal; copies share
      // one stop state.
      auto signal = done;
      signal.request_stop();
    });
  } catch (const std::system_error&) {
    return;  // no thread: the process is ending anyway, the leave is skipped
  }
  clock.sleep_for(kExitWait, done.get_token());
}

}  // namespace morvala
