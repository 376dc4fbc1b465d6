#pragma once
// The queue state the enrolment site reports (`QueueState`), and the one filter every state passes
// through before it reaches the page.
//
// `sanitize_queue_state` takes the entry ticket out of a state (it stays native, for the game
// start) and drops the client link, and records the last queue word, which other commands consult
// (the exit-time leave, the server change, the game watcher). Safe from any thread: the two
// LauncherState fields are written one after the other under their own locks.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/launcher_state.h"
#include "servidor/server_list.h"
#include "site/site_client.h"

namespace morvala {

// The state without `ingresso` and `link`. A text `ingresso` replaces the kept ticket; a text
// `estado` is recorded in `estado_fila` and, unless it is "reservada" or "reconexao", drops the
// kept ticket. A value that is not an object comes back unchanged.
json sanitize_queue_state(json value, LauncherState& state);

// The `estado` of the player's queue state read from the site (GET /api/fila for the chosen
// server), or nothing on any error or shape. Neither sanitises nor records anything (a 401 still
// erases the key, as every authenticated call does).
std::optional<std::string> queue_estado_from_site(SiteClient& site, ServerListState& servers);

}  // namespace morvala
