/*
 * Plays a site in memory: HTTP and websocket handlers registered on a test server read and change
 * the same maps and lists that the test sets and inspects. Sign-in runs from a challenge to a
 * one-time code and then to a key, and the account, queue, crash and live channel handlers look
 * that key up. State is guarded by one non-recursive mutex, so a handler checks the key, which
 * locks and unlocks it, before taking the lock for its own work. Queue state is kept per server id
 * and feeds the account reply, the queue routes and the live answers.
 */
#include "site_stand_in.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <tuple>

#include "core/text.h"

namespace morvala::test {

namespace {

Reply error(int status, const std::string& codigo, const std::string& erro) {
  return Reply::json(status, json{{"codigo", codigo}, {"erro", erro}}.dump());
}

const char* kNoKey = "Sua sessão no launcher acabou. Entre de novo.";

// The server a scoped call names ("principal" without `servidor`).
std::string server_of(const RecordedRequest& request) {
  // The default covers an absent parameter; "servidor=" yields an empty id, which is a separate
  // queue.
  return query_value(request.query(), "servidor").value_or("principal");
}

json fora() { return json{{"estado", "fora"}}; }

}  // namespace

std::string pkce_challenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // 32 digest bytes encode to 44 characters plus a terminating NUL, so 64 is enough. The last of
  // the 44 is one "=", and dropping it leaves the 43 characters that autorizar requires.
  unsigned char encoded[64];
  const int n = EVP_EncodeBlock(encoded, digest, sizeof digest);
  std::string text(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Returns the first match and skips pieces without "=". For "a=1&b=x+y%2Bz" and "b", the first
// piece ends at 3, the next starts at 4, and the result is "x y+z".
std::optional<std::string> query_value(const std::string& query, const std::string& name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string piece = query.substr(start, end - start);
    if (const auto eq = piece.find('='); eq != std::string::npos) {
      if (percent_decode(piece.substr(0, eq)) == name) {
        std::string value = piece.substr(eq + 1);
        // Has to come before percent-decoding, or a plus sent as %2B would also turn into a space.
        for (char& c : value) {
          if (c == '+') c = ' ';
        }
        return percent_decode(value);
      }
    }
    // After the last piece end equals the size, so start goes one past it and the loop stops.
    start = end + 1;
  }
  return std::nullopt;
}

SiteStandIn::SiteStandIn() : SiteStandIn(TestServer::Options{}) {}

SiteStandIn::SiteStandIn(TestServer::Options options) : server_(options) {
  public_servers_ = json::array({json{{"id", "principal"},
                                      {"nome", "Morvala"},
                                      {"host", "jogo.morvala.com.br"},
                                      {"porta", 27014},
                                      {"teste", false}}});
  // The two lists start equal but are separate copies; changing one later leaves the other alone.
  situation_servers_ = public_servers_;
  situation_server_ = "principal";
  server_.on("GET", "/api/launcher/autorizar",
             Handler([this](const RecordedRequest& r) { return autorizar(r); }));
  server_.on("POST", "/api/launcher/token",
             Handler([this](const RecordedRequest& r) { return token(r); }));
  server_.on("GET", "/api/launcher/eu",
             Handler([this](const RecordedRequest& r) { return eu(r); }));
  server_.on("POST", "/api/launcher/sair",
             Handler([this](const RecordedRequest& r) { return sair(r); }));
  server_.on("POST", "/api/launcher/crash",
             Handler([this](const RecordedRequest& r) { return crash(r); }));
  server_.on("GET", "/v0/servidores.json", Handler([this](const RecordedRequest&) {
               std::lock_guard lock(mutex_);
               return Reply::json(200, json{{"servidores", public_servers_}}.dump());
             }));
  // The four queue routes share one handler and differ by the action word. "ler" matches no branch
  // in fila, so it just reports the state.
  for (const auto& [method, path, action] :
       {std::tuple{"GET", "/api/fila", "ler"}, std::tuple{"POST", "/api/fila/entrar", "entrar"},
        std::tuple{"POST", "/api/fila/sair", "sair"},
        std::tuple{"POST", "/api/fila/ingresso", "ingresso"}}) {
    server_.on(method, path,
               Handler([this, action = std::string(action)](const RecordedRequest& r) {
                 return fila(r, action);
               }));
  }
  server_.on_websocket(
      kLive, WebSocketOptions{
                 .refuse = [this](const RecordedRequest& r) { return refuse_upgrade(r); },
                 .answer = [this](const RecordedRequest& handshake,
                                  const Frame& frame) { return live_answer(handshake, frame); },
             });
}

std::string SiteStandIn::issue_key() {
  std::lock_guard lock(mutex_);
  // The counter is shared with codes and tickets, so a number is not reused: a first key
  // "chave-1-…" may be followed by "codigo-2" and then "chave-3-…". The port tells apart keys from
  // servers listening on different ports.
  std::string key = "chave-" + std::to_string(++counter_) + "-" + std::to_string(server_.port());
  keys_.insert(key);
  return key;
}

bool SiteStandIn::key_valid(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return keys_.contains(key);
}

std::vector<std::string> SiteStandIn::exchanged_keys() const {
  std::lock_guard lock(mutex_);
  return exchanged_;
}

std::vector<std::string> SiteStandIn::challenges() const {
  std::lock_guard lock(mutex_);
  return challenges_;
}

void SiteStandIn::set_public_servers(json servidores) {
  std::lock_guard lock(mutex_);
  public_servers_ = std::move(servidores);
}

void SiteStandIn::set_situation_servers(json servidores, std::string servidor) {
  std::lock_guard lock(mutex_);
  situation_servers_ = std::move(servidores);
  situation_server_ = std::move(servidor);
}

Reply SiteStandIn::autorizar(const RecordedRequest& request) {
  const auto desafio = query_value(request.query(), "desafio");
  const auto retorno = query_value(request.query(), "retorno");
  const auto estado = query_value(request.query(), "estado");
  if (!desafio || desafio->size() != 43 || !retorno || !estado) {
    return error(400, "pedido_invalido", "Pedido de login incompleto.");
  }
  std::string code;
  {
    std::lock_guard lock(mutex_);
    code = "codigo-" + std::to_string(++counter_);
    codes_[code] = *desafio;
    challenges_.push_back(*desafio);
  }
  Reply reply;
  reply.status = 302;
  // The code and state are encoded, but retorno is used as received and gets its own "?", so it
  // must not already carry a query.
  reply.headers = {{"Location", *retorno + "?codigo=" + percent_encode(code) +
                                    "&estado=" + percent_encode(*estado)}};
  return reply;
}

Reply SiteStandIn::token(const RecordedRequest& request) {
  // With exceptions off, malformed JSON becomes a discarded value, which fails is_object() below
  // and gets a 400.
  const json body = json::parse(request.body, nullptr, false);
  // The order matters: body is const, and indexing a const object with a missing key is undefined,
  // so contains() has to come first.
  if (!body.is_object() || !body.contains("codigo") || !body["codigo"].is_string() ||
      !body.contains("verificador") || !body["verificador"].is_string()) {
    return error(400, "pedido_invalido", "Pedido de chave incompleto.");
  }
  std::lock_guard lock(mutex_);
  const auto it = codes_.find(body["codigo"].get<std::string>());
  // An unknown code and a wrong verifier get the same reply. A wrong verifier leaves the code in
  // place, so a later call with the right one still succeeds.
  if (it == codes_.end() || it->second != pkce_challenge(body["verificador"].get<std::string>())) {
    return error(400, "codigo_invalido", "Este login não vale mais. Entre de novo.");
  }
  codes_.erase(it);  // one use
  std::string key = "chave-" + std::to_string(++counter_) + "-" + std::to_string(server_.port());
  keys_.insert(key);
  exchanged_.push_back(key);
  return Reply::json(200, json{{"token", key}}.dump());
}

// Takes mutex_ itself, so the caller must not hold it. The prefix match is case-sensitive, and the
// key is whatever follows its 7 characters.
std::optional<std::string> SiteStandIn::bearer(const RecordedRequest& request) const {
  const auto header = request.header("Authorization");
  if (!header || !header->starts_with("Bearer ")) return std::nullopt;
  std::string key = header->substr(7);
  std::lock_guard lock(mutex_);
  if (!keys_.contains(key)) return std::nullopt;
  return key;
}

Reply SiteStandIn::eu(const RecordedRequest& request) {
  if (!bearer(request)) return error(401, "nao_autenticado", kNoKey);
  std::lock_guard lock(mutex_);
  json situation{{"conta", {{"usuario", "jogador"}}},
                 {"jogar", {{"pode", true}}},
                 {"servidores", situation_servers_},
                 {"servidor", situation_server_},
                 {"site", server_.url()}};
  // Three cases: no entry for the server reads as "fora", an entry with a value is sent as it is,
  // and an entry holding nothing leaves `fila` out.
  const auto queue = queues_.find(server_of(request));
  if (queue == queues_.end()) {
    situation["fila"] = fora();
  } else if (queue->second) {
    situation["fila"] = *queue->second;
  }
  return Reply::json(200, situation.dump());
}

Reply SiteStandIn::sair(const RecordedRequest& request) {
  const auto key = bearer(request);
  if (!key) return error(401, "nao_autenticado", kNoKey);
  std::lock_guard lock(mutex_);
  keys_.erase(*key);
  return Reply::json(200, "{}");
}

std::vector<SiteStandIn::CrashUpload> SiteStandIn::crash_uploads() const {
  std::lock_guard lock(mutex_);
  return crash_uploads_;
}

Reply SiteStandIn::crash(const RecordedRequest& request) {
  if (!bearer(request)) return error(401, "nao_autenticado", kNoKey);
  const auto id = query_value(request.query(), "crash");
  // The type must match exactly, so a missing header or one with added parameters is refused.
  if (!id || id->empty() || request.header("Content-Type") != "application/zip" ||
      request.body.empty()) {
    return error(400, "pedido_invalido", "Relatório de crash incompleto.");
  }
  std::lock_guard lock(mutex_);
  // Computed before the push, or the new upload would match itself. A repeat is still stored:
  // sending one id twice answers false, then true, and keeps two records.
  const bool repetido = std::ranges::any_of(
      crash_uploads_, [&](const CrashUpload& upload) { return upload.crash == *id; });
  crash_uploads_.push_back(
      CrashUpload{.crash = *id,
                  .versao = query_value(request.query(), "versao").value_or(""),
                  .servidor = query_value(request.query(), "servidor").value_or(""),
                  .body = request.body});
  return Reply::json(200, json{{"repetido", repetido}}.dump());
}

}  // namespace morvala::test

namespace morvala::test {

void SiteStandIn::set_queue_state(std::optional<json> fila, const std::string& servidor) {
  std::lock_guard lock(mutex_);
  // Passing nothing stores an empty entry rather than erasing it; an erased one would read as
  // "fora" again.
  queues_[servidor] = std::move(fila);
}

std::optional<json> SiteStandIn::queue_state(const std::string& servidor) const {
  std::lock_guard lock(mutex_);
  const auto queue = queues_.find(servidor);
  return queue == queues_.end() ? std::optional<json>(fora()) : queue->second;
}

std::vector<WebSocketRecord> SiteStandIn::live() const { return server_.websockets(kLive); }
std::size_t SiteStandIn::live_open() const { return server_.websockets_open(kLive); }

// Sends the state without storing it, so a later "estado" frame is still answered from queues_.
std::size_t SiteStandIn::push_live(const json& state) {
  return server_.send_frame(kLive, Frame{state.dump()});
}

std::size_t SiteStandIn::push_live_frame(Frame frame) {
  return server_.send_frame(kLive, std::move(frame));
}

std::size_t SiteStandIn::close_live(std::uint16_t code) { return server_.send_close(kLive, code); }
std::size_t SiteStandIn::drop_live() { return server_.drop_websockets(kLive); }
std::size_t SiteStandIn::ping_live() { return server_.send_ping(kLive, "vivo?"); }

// n must be at least 1, since n - 1 would wrap around at zero. The first wait establishes that the
// record exists and is open before the ping goes out; the second ends once a pong is recorded on
// it.
bool SiteStandIn::wait_live_held(std::size_t n) {
  const auto up = [&] {
    const auto records = live();
    return records.size() >= n && records[n - 1].open();
  };
  if (!server_.wait_for(up)) return false;
  ping_live();
  return server_.wait_for([&] {
    const auto records = live();
    return records[n - 1].open() && !records[n - 1].pongs.empty();
  });
}

void SiteStandIn::refuse_live(std::optional<Reply> reply) {
  std::lock_guard lock(mutex_);
  live_refusal_ = std::move(reply);
}

void SiteStandIn::answer_estado(bool answer) {
  std::lock_guard lock(mutex_);
  answer_estado_ = answer;
}

Reply SiteStandIn::fila(const RecordedRequest& request, const std::string& action) {
  if (!bearer(request)) return error(401, "nao_autenticado", kNoKey);
  const std::string servidor = server_of(request);
  std::lock_guard lock(mutex_);
  // Creates the "fora" entry on first use and leaves an existing one, even an empty one,
  // unchanged. The reference points into the map, so the lock is held until the reply is built.
  auto& queue = queues_.try_emplace(servidor, fora()).first->second;
  if (action == "entrar") {
    queue = json{{"estado", "aguardando"}, {"posicao", 3}};
  } else if (action == "sair") {
    queue = fora();
  } else if (action == "ingresso") {
    const bool reserved = queue && queue->is_object() && queue->contains("estado") &&
                          ((*queue)["estado"] == "reservada" || (*queue)["estado"] == "reconexao");
    if (!reserved) return error(409, "sem_vaga", "Você não tem uma vaga reservada neste servidor.");
    // The ticket goes into a copy, so the stored state stays without it and the next call gets a
    // new number.
    json with_ticket = *queue;
    with_ticket["ingresso"] = "ingresso-" + std::to_string(++counter_);
    return Reply::json(200, json{{"fila", with_ticket}}.dump());
  }
  if (!queue) return Reply::json(200, "{}");
  return Reply::json(200, json{{"fila", *queue}}.dump());
}

std::optional<Reply> SiteStandIn::refuse_upgrade(const RecordedRequest& handshake) {
  {
    // The inner scope releases the lock before bearer() takes it again; holding it there would
    // deadlock. A refusal set by the test wins even over a valid key.
    std::lock_guard lock(mutex_);
    if (live_refusal_) return live_refusal_;
  }
  if (!bearer(handshake)) return error(401, "nao_autenticado", kNoKey);
  return std::nullopt;
}

std::vector<Frame> SiteStandIn::live_answer(const RecordedRequest& handshake, const Frame& frame) {
  if (frame.binary || frame.data != "estado") return {};
  std::lock_guard lock(mutex_);
  if (!answer_estado_) return {};
  const auto queue = queues_.find(server_of(handshake));
  // The frame names no server, so the id comes from the handshake query. The state is sent bare,
  // without the `fila` wrapper of the HTTP routes, and an empty entry becomes {}.
  const json state = queue == queues_.end() ? fora() : queue->second.value_or(json::object());
  return {Frame{state.dump()}};
}

}  // namespace morvala::test
