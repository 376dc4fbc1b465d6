#include "fila/queue_follower.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "fila/queue_state.h"
#include "platform/websocket.h"

namespace morvala {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Duration = std::chrono::steady_clock::duration;

constexpr seconds kEstadoEvery{60};  // quiet time before asking the site for the state
// The longest wait on the socket between two looks at the generation counter. A stop request,
// which the launcher makes whenever it moves the counter on, ends the wait at once; the counter
// moved alone is seen within this. Longer waits cost a fleet of followers at rest less: each
// look wakes a thread.
constexpr milliseconds kLook{1000};
constexpr seconds kFirstDelay{5};     // back-off: first wait, and the wait after a good connection
constexpr seconds kLongestDelay{60};  // back-off: longest wait
constexpr seconds kHealthy{60};       // a connection this long resets the back-off
constexpr milliseconds kReadSpread{2000};  // the HTTP read goes out within this of the wait

bool retired(const QueueFollower& f, const std::stop_token& stop) {
  return stop.stop_requested() || f.state.geracao_fila.load() != f.geracao;
}

void note(const QueueFollower& f, const std::string& line) {
  if (f.note) f.note(line);
}

double draw(const QueueFollower& f) {
  if (f.draw) return std::clamp(f.draw(), 0.0, 1.0);
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

struct Held {
  bool retired = false;  // the follower was retired while connected (the close went out)
  Duration lasted{};
};

// Holds an open connection until it ends or the follower is retired.
Held hold(const QueueFollower& f, WebSocket& socket, const std::stop_token& stop) {
  const auto opened = f.clock.now();
  const auto lasted = [&] { return Held{.lasted = f.clock.now() - opened}; };
  // The site does not promise a push on connect: what it pushed while this follower had no
  // connection (a reserved slot) is asked for at once.
  if (!retired(f, stop) && !socket.send_text("estado")) return lasted();
  auto next_estado = opened + kEstadoEvery;
  for (;;) {
    if (retired(f, stop)) {
      socket.close();
      return Held{.retired = true};
    }
    const auto until_estado = std::chrono::duration_cast<milliseconds>(next_estado - f.clock.now());
    WebSocketMessage message = socket.read(std::clamp(until_estado, milliseconds(1), kLook), stop);
    switch (message.kind) {
      case WebSocketMessage::Kind::text:
        // Tested before the parse too: a long state read after retirement is not worth its time.
        if (retired(f, stop)) break;
        if (auto state = queue_state_frame(message.data); state && !retired(f, stop)) {
          f.report(std::move(*state));
        }
        break;
      case WebSocketMessage::Kind::binary:
        break;
      case WebSocketMessage::Kind::closed:
      case WebSocketMessage::Kind::error:
        return lasted();
      case WebSocketMessage::Kind::none:
        if (f.clock.now() >= next_estado && !retired(f, stop)) {
          next_estado = f.clock.now() + kEstadoEvery;
          if (!socket.send_text("estado")) return lasted();
        }
        break;
    }
  }
}

}  // namespace

std::chrono::milliseconds spread_wait(seconds delay, double draw) {
  const milliseconds least = delay;
  const milliseconds most = std::min<milliseconds>(2 * delay, kLongestDelay);
  if (most <= least) return least;
  const auto span = static_cast<double>((most - least).count());
  return least + milliseconds(std::llround(std::clamp(draw, 0.0, 1.0) * span));
}

std::optional<json> queue_state_frame(std::string_view text) {
  auto value = parse_json(text);
  // Only the presence of the member is tested, so an object whose estado is null still counts as a
  // state.
  if (!value || !value->is_object() || !value->contains("estado")) return std::nullopt;
  return value;
}

QueueReport queue_events(LauncherState& state, Emit emit) {
  // The report holds a reference to the state, which must outlive it.
  return [&state, emit = std::move(emit)](std::optional<json> queue_state) {
    if (queue_state) {
      emit("fila", sanitize_queue_state(std::move(*queue_state), state));
    } else {
      emit("sessao-encerrada", nullptr);
    }
  };
}

std::string live_channel_url(const std::string& site_url, ServerListState& servers) {
  std::string_view rest = site_url;
  while (rest.starts_with("https://")) rest.remove_prefix(8);
  return "wss://" + std::string(rest) + servers.com_servidor("/api/fila/ao-vivo");
}

void follow_queue(const QueueFollower& f, std::stop_token stop) {
  seconds delay = kFirstDelay;
  for (;;) {
    if (retired(f, stop)) return;
    const auto authorization = f.site.authorization();
    if (!authorization) {
      f.report(std::nullopt);
      return;
    }

    std::optional<Held> held;
    const HttpHeaders headers = {{"Authorization", *authorization},
                                 {"User-Agent", launcher_user_agent()}};
    if (auto socket =
            connect_websocket(live_channel_url(f.site.base_url(), f.servers), headers, f.trust,
                              stop, f.proxy, [&clock = f.clock] { return clock.now(); })) {
      note(f, "fila ao_vivo conectada");
      held = hold(f, **socket, stop);
      if (held->retired) {
        note(f, "fila ao_vivo encerrada");
        return;
      }
      note(f, "fila ao_vivo caiu durou_s=" +
                  std::to_string(std::chrono::duration_cast<seconds>(held->lasted).count()));
    } else if (!retired(f, stop)) {
      note(f, "fila ao_vivo falhou motivo=\"" + socket.error() + "\"");
    }
    if (retired(f, stop)) return;

    seconds base = delay;
    if (held && held->lasted >= kHealthy) {
      base = kFirstDelay;
      delay = kFirstDelay;
    } else {
      delay = std::clamp(delay * 2, kFirstDelay, kLongestDelay);
    }
    const milliseconds wait = spread_wait(base, draw(f));
    // The read waits its turn too, inside the wait (which is always longer than the spread).
    const milliseconds before_read{
        std::llround(draw(f) * static_cast<double>(kReadSpread.count()))};
    if (before_read.count() > 0) {
      f.clock.sleep_for(before_read, stop);
      if (retired(f, stop)) return;
    }

    const auto answer =
        f.site.request(Method::get, f.servers.com_servidor("/api/fila"), std::nullopt, true);
    if (answer) {
      if (answer->is_object()) {
        const auto fila = answer->find("fila");
        if (fila != answer->end() && fila->is_object() && !retired(f, stop)) f.report(*fila);
      }
    } else if (answer.error().status == 401) {
      if (f.state.geracao_fila.load() == f.geracao) f.report(std::nullopt);
      return;
    }

    f.clock.sleep_for(wait - before_read, stop);
  }
}

}  // namespace morvala
