#pragma once
// Joining and leaving the site's queue, and the leave that runs when the launcher closes.
//
// Every queue state these return has passed through `sanitize_queue_state`: the ticket stays in
// LauncherState and never reaches the page. All calls go through the site client, scoped to the
// chosen server and signed with the launcher key. Blocking; safe from any thread.
#include <expected>

#include "core/clock.h"
#include "core/command_error.h"
#include "core/json.h"
#include "core/launcher_state.h"
#include "core/threads.h"
#include "servidor/server_list.h"
#include "site/site_client.h"

namespace morvala {

// The sanitised copy of the `fila` member of a site answer; null when the answer is not an object
// or has no `fila`.
json fila_da_resposta(const json& answer, LauncherState& state);

// POST /api/fila/entrar: the player's queue state after joining (or null), or the site's error.
std::expected<json, CommandError> entrar_na_fila(SiteClient& site, ServerListState& servers,
                                                 LauncherState& state);

// POST /api/fila/sair: the player's queue state after leaving (or null), or the site's error.
// The caller retires the live follower first.
std::expected<json, CommandError> sair_da_fila(SiteClient& site, ServerListState& servers,
                                               LauncherState& state);

// The queue leave of the exit cleanup. Only while the last queue word is "aguardando": sends one
// POST /api/fila/sair on a thread of `threads` and waits for it at most 3 seconds (on `clock`),
// then returns whether or not it finished; the outcome is ignored. The thread is left running
// past the wait: at process exit it is abandoned, in tests its set joins it. When no thread can
// be started nothing is sent. Call after the follower has been retired.
void leave_queue_on_exit(SiteClient& site, ServerListState& servers, LauncherState& state,
                         ThreadSet& threads, Clock& clock);

}  // namespace morvala
