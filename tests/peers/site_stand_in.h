#pragma once
// SiteStandIn: the enrolment site as the launcher sees it, on a loopback TestServer.
//
// Speaks the site's side of the sign-in and account calls:
//   GET  /api/launcher/autorizar?desafio&retorno&estado   the browser page: with the player's
//        confirmation assumed, it sends the browser back (302) to `retorno` with a one-time
//        `codigo` and the same `estado`;
//   POST /api/launcher/token {codigo, verificador}        the launcher key, when the code is known,
//        unused, and the verifier hashes (SHA-256, URL-safe base64) to the code's challenge;
//   GET  /api/launcher/eu (auth)                          a situation with `servidores`;
//   POST /api/launcher/sair (auth)                        revokes the key;
//   GET  /v0/servidores.json                              the public server list;
//   GET  /api/fila, POST /api/fila/entrar, /api/fila/sair, /api/fila/ingresso (auth, scoped)
//        the player's queue state as {"fila": state}: one state per server (the `servidor` of
//        the query, "principal" without it), "fora" at first; joining makes it "aguardando" at
//        position 3, leaving "fora"; the ticket call adds a fresh `ingresso` to a "reservada" or
//        "reconexao" state and refuses any other with 409 "sem_vaga". The situation carries the
//        state as `fila` (no member at all when the test sets none);
//   websocket /api/fila/ao-vivo (auth, scoped)           the live queue channel: an upgrade
//        without a valid key is refused with 401; the text frame "estado" is answered with the
//        connection's server's state; otherwise silent until the test pushes frames. The test can
//        also close or drop the connections, refuse every upgrade, or silence the answers.
//   POST /api/launcher/crash?crash&versao&servidor (auth) a crash report (a zip body), kept;
//        answers {"repetido"}: true when that crash id was received before.
// Authenticated calls with an unknown key answer 401. Errors are {"codigo", "erro"} objects.
// Every route can still be overridden through server().on(...) and every request is recorded.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/json.h"
#include "test_server.h"

namespace morvala::test {

class SiteStandIn {
 public:
  SiteStandIn();
  explicit SiteStandIn(TestServer::Options options);

  TestServer& server() { return server_; }
  std::string url() const { return server_.url(); }
  std::uint16_t port() const { return server_.port(); }

  // A valid launcher key, as if the player had signed in.
  std::string issue_key();
  bool key_valid(const std::string& key) const;
  // The keys issued by the token exchange, in order.
  std::vector<std::string> exchanged_keys() const;

  // What /v0/servidores.json lists (member `servidores`) and what /api/launcher/eu sends.
  void set_public_servers(json servidores);
  void set_situation_servers(json servidores, std::string servidor);

  // The challenge each authorisation page was opened with, in order.
  std::vector<std::string> challenges() const;

  // The queue state of `servidor` as the site keeps it (with `ingresso` and `link` when the test
  // puts them there); nothing: the site has no queue state for the player at all.
  void set_queue_state(std::optional<json> fila, const std::string& servidor = "principal");
  std::optional<json> queue_state(const std::string& servidor = "principal") const;

  // The live channel's path, its connections (handshakes and frames received), and what the test
  // pushes to every open connection; each returns how many connections were open.
  static constexpr const char* kLive = "/api/fila/ao-vivo";
  std::vector<WebSocketRecord> live() const;
  std::size_t live_open() const;
  std::size_t push_live(const json& state);
  std::size_t push_live_frame(Frame frame);
  std::size_t close_live(std::uint16_t code = 1000);
  std::size_t drop_live();
  // A ping: a client that has finished its handshake and reads answers it with a pong.
  std::size_t ping_live();
  // Waits until connection number `n` (1-based) is open and has answered a ping, so the client
  // holds it (its handshake is over on both sides).
  bool wait_live_held(std::size_t n);
  // Every upgrade is answered with `reply` instead (nothing: upgrades are accepted again).
  void refuse_live(std::optional<Reply> reply);
  // false: "estado" frames go unanswered, so the connection stays silent.
  void answer_estado(bool answer);
  // A crash report as received: the query's three values and the zip body.
  struct CrashUpload {
    std::string crash;
    std::string versao;
    std::string servidor;
    std::string body;
  };
  // The crash reports accepted so far, in order.
  std::vector<CrashUpload> crash_uploads() const;

 private:
  Reply autorizar(const RecordedRequest& request);
  Reply token(const RecordedRequest& request);
  Reply eu(const RecordedRequest& request);
  Reply sair(const RecordedRequest& request);
  Reply fila(const RecordedRequest& request, const std::string& action);
  std::optional<Reply> refuse_upgrade(const RecordedRequest& handshake);
  std::vector<Frame> live_answer(const RecordedRequest& handshake, const Frame& frame);
  Reply crash(const RecordedRequest& request);
  std::optional<std::string> bearer(const RecordedRequest& request) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> codes_;           // code -> challenge, guarded by mutex_
  std::set<std::string> keys_;                         // guarded by mutex_
  std::vector<std::string> exchanged_;                 // guarded by mutex_
  std::vector<CrashUpload> crash_uploads_;             // guarded by mutex_
  std::vector<std::string> challenges_;                // guarded by mutex_
  json public_servers_;                                // guarded by mutex_
  json situation_servers_;                             // guarded by mutex_
  std::string situation_server_;                       // guarded by mutex_
  int counter_ = 0;                                    // guarded by mutex_
  std::map<std::string, std::optional<json>> queues_;  // server id -> state, guarded by mutex_
  std::optional<Reply> live_refusal_;                  // guarded by mutex_
  bool answer_estado_ = true;                          // guarded by mutex_
  // Last, so it goes first: its thread runs the handlers above, which use the members above.
  TestServer server_;
};

// URL-safe base64 without padding of the SHA-256 of `text` (the PKCE challenge of a verifier).
std::string pkce_challenge(const std::string& verifier);

// The value of `name` in a query text (percent-decoded, "+" as space), or nothing.
std::optional<std::string> query_value(const std::string& query, const std::string& name);

}  // namespace morvala::test
