#pragma once
// QueueFollower: the live queue channel. One follower per `acompanhar_fila`, on its own thread.
//
// It holds a websocket to the site's live queue endpoint (wss, scoped to the chosen server,
// signed with the launcher key and the launcher's User-Agent), asks for the state ("estado") as
// soon as each connection opens and again after 60 seconds of quiet, so that no state the site
// pushed while there was no connection is missed, and turns each queue state the site sends into
// a "fila" event. Opening a connection takes at most kWebSocketOpenLimit. When the connection
// drops or cannot be made it reads /api/fila once over HTTP, passes that state on and waits
// before trying again: 5, 10, 20, 40, 60, 60... seconds (5 again after a connection that lasted
// a minute), each drawn at random between that and twice it (never more than 60 s), and the read
// goes out at a random moment of the first 2 s of the wait, so that a thousand launchers that
// lost the site at the same instant neither come back nor read in the same second. It ends when
// the generation counter moves away from its own value (or its stop token is requested), and
// with "sessao-encerrada" when no key is stored or the site refuses the key on that HTTP read.
// Connection failures are never reported.
//
// Every wait goes through the clock, so tests drive the back-off with a TestClock. While connected
// it waits on the socket, woken by its stop request (the launcher's way of retiring it, which
// then closes at once) and looking at the generation counter at least every second.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/events.h"
#include "core/json.h"
#include "core/launcher_state.h"
#include "platform/proxy.h"
#include "platform/tls_trust.h"
#include "servidor/server_list.h"
#include "site/site_client.h"

namespace morvala {

// What a follower reports: a queue state as the site sent it, or nothing when the player's
// session has ended.
using QueueReport = std::function<void(std::optional<json> state)>;

// The report `acompanhar_fila` hands its follower: a state goes through `sanitize_queue_state`
// and becomes the event "fila"; nothing becomes "sessao-encerrada" with a null payload.
QueueReport queue_events(LauncherState& state, Emit emit);

// A received text frame read as a queue state: a JSON object with a member `estado`, or nothing
// (the frame is ignored). Pure, over outside text; exposed for the fuzz target.
std::optional<json> queue_state_frame(std::string_view text);

// "wss://" + the site's address without its "https://" + the scoped live path.
std::string live_channel_url(const std::string& site_url, ServerListState& servers);

struct QueueFollower {
  SiteClient& site;
  ServerListState& servers;
  LauncherState& state;
  Clock& clock;
  const TlsTrust& trust;  // what the site client trusts
  QueueReport report;
  std::uint64_t geracao;  // the counter's value right after this follower was started
  ProxyRule proxy = {};   // the site client's proxy rule (empty: direct)
  // Notes the channel's connections and drops in the support log (empty: not noted).
  std::function<void(std::string_view)> note = {};
  // A number drawn at random in [0, 1), for the spread of the waits (empty: the system's random
  // source). Tests give their own draws.
  std::function<double()> draw = {};
};

// The wait after a failure whose back-off delay is `delay`: `draw` (in [0, 1)) of the way from
// `delay` to twice it, never more than 60 seconds (nor less than `delay`).
std::chrono::milliseconds spread_wait(std::chrono::seconds delay, double draw);

// The follower loop; returns when the follower ends. Run it on a thread of its own.
void follow_queue(const QueueFollower& follower, std::stop_token stop);

}  // namespace morvala
