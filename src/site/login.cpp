#include "site/login.h"

#include <memory>
#include <mutex>
#include <thread>

#include "core/text.h"
#include "platform/digest.h"
#include "platform/loopback_listener.h"
#include "platform/random.h"

namespace morvala {

namespace {

const char* const kPronto = "Pronto! Você já pode fechar esta aba e voltar ao launcher do Morvala.";
const char* const kNaoTerminou =
    "O login não terminou. Volte ao launcher para ver o motivo e tentar de novo.";
const char* const kCancelado = "Login cancelado. Você já pode fechar esta aba.";
const char* const kAntigo = "Este link é de um login antigo. Volte ao launcher e entre de novo.";
const char* const kNaoEncontrada = "Página não encontrada.";

CommandError cancelado() { return {0, "cancelado", "Login cancelado."}; }

// Works on one character at a time, so its own output is not escaped again: "a<b" becomes
// "a&lt;b". Quotes pass unchanged, which suits text between tags but not an attribute value.
std::string escape_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One connection being read: what it sent so far and when its time for the line runs out.
struct Pending {
  // Sole owner of the connection, so erasing the entry from the list also lets go of the
  // connection.
  std::unique_ptr<LoopbackConnection> connection;
  std::string bytes;
  // Set once on accepting and not moved when bytes arrive.
  std::chrono::steady_clock::time_point until;
};

// The request line of a connection once it is there: bytes up to and including the first line
// feed, or everything when the peer closed first.
enum class Reading { waiting, line, dropped };

// Reads until nothing is waiting, the peer closes, the line is complete or it grows too long.
// Bytes gathered so far stay in the entry, so the next turn carries on from there.
Reading read_what_arrived(Pending& pending) {
  char buffer[8192];
  for (;;) {
    const auto n = pending.connection->read(buffer, sizeof buffer);
    // The result has three layers: no outer value is a failed read, an empty inner one means
    // nothing has come yet, and the number is the byte count.
    if (!n) return Reading::dropped;
    if (!*n) return Reading::waiting;
    if (**n == 0) return Reading::line;  // a closed connection ends the line
    pending.bytes.append(buffer, **n);
    if (const auto end = pending.bytes.find('\n'); end != std::string::npos) {
      // Headers that came in the same chunk are cut off, so the UTF-8 check and the parser see the
      // request line alone.
      pending.bytes.resize(end + 1);
      return Reading::line;
    }
    // Tested after the search for a line feed, so a line completed by the last chunk is still
    // taken. With 8192-byte reads the buffer stays within 65536 + 8192 = 73728 bytes.
    if (pending.bytes.size() > kMaxRequestLine) return Reading::dropped;
  }
}

// The browser's answer to a good callback, held while the code is exchanged for the key: written
// when the exchange ends ("Pronto!" once the key is stored, kNaoTerminou when it failed), or as
// soon as kBrowserAnswerHold has passed on the clock, then "Pronto!" whatever comes, as if it had
// not waited. The connection is the holder's alone; the destructor writes and closes it.
class HeldAnswer {
 public:
  HeldAnswer(std::unique_ptr<LoopbackConnection> connection, Clock& clock)
      : writer_([this, connection = std::move(connection), &clock](std::stop_token done) {
          clock.sleep_for(kBrowserAnswerHold, done);
          std::optional<bool> signed_in;
          {
            std::lock_guard lock(mutex_);
            signed_in = signed_in_;
          }
          // What the browser sent after its request line is not read; taking it off the socket
          // first keeps the close from resetting the connection under the page.
          char discard[8192];
          for (int i = 0; i < 64; ++i) {
            const auto n = connection->read(discard, sizeof discard);
            if (!n || !*n || **n == 0) break;
          }
          connection->write_all(
              login_answer(200, signed_in.value_or(true) ? kPronto : kNaoTerminou));
        }) {}
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;
  // The exchange is over: the browser is answered now (if it has not been already).
  ~HeldAnswer() {
    writer_.request_stop();
    writer_.join();
  }
  void exchange_ended(bool signed_in) {
    std::lock_guard lock(mutex_);
    signed_in_ = signed_in;
  }

 private:
  std::mutex mutex_;
  std::optional<bool> signed_in_;  // guarded by mutex_
  std::jthread writer_;            // last: starts once the members above exist
};

}  // namespace

std::string pkce_challenge(std::string_view verifier) { return base64url(sha256(verifier)); }

// Checks the method and path, then the state, then the code. A request without this attempt's
// state therefore can neither finish nor cancel it.
CallbackAnswer answer_request_line(std::string_view line, std::string_view state) {
  using Outcome = CallbackAnswer::Outcome;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Each space splits, so a doubled one leaves an empty part: "GET  /retorno?x" puts "" in
  // parts[1] and gets the 404. The version after the path is not looked at.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto space = line.find(' ', start);
    parts.push_back(line.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  if (parts.size() < 2 || parts[0] != "GET" || !parts[1].starts_with("/retorno?")) {
    return {404, kNaoEncontrada, Outcome::wait, {}};
  }
  const auto pairs = parse_query(parts[1].substr(std::string_view("/retorno?").size()));
  // Gives the first pair of that name, so a later repeat cannot override it. The pointer refers
  // into `pairs` and is valid as long as that is.
  const auto find = [&](std::string_view name) -> const std::string* {
    for (const auto& [key, value] : pairs) {
      if (key == name) return &value;
    }
    return nullptr;
  };
  const std::string* estado = find("estado");
  if (!estado || !same_secret(*estado, state)) return {400, kAntigo, Outcome::wait, {}};
  const std::string* codigo = find("codigo");
  // With the right state, a missing code and an empty one both mean the player declined, which is
  // a normal 200 page.
  if (!codigo || codigo->empty()) return {200, kCancelado, Outcome::cancelled, {}};
  return {200, kPronto, Outcome::code, *codigo};
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The `<=` allows one last empty piece after a trailing "&": for "a=1&" start reaches 4, the
  // size, the empty piece is skipped, and start becomes 5.
  for (std::size_t start = 0; start <= query.size();) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      std::string value(piece.substr(eq + 1));
      // Must come before the decoding, or an encoded plus would turn into a space: "a+b%2Bc"
      // becomes "a b%2Bc" and then "a b+c".
      for (char& c : value) {
        if (c == '+') c = ' ';
      }
      pairs.emplace_back(utf8_lossy(percent_decode(piece.substr(0, eq))),
                         utf8_lossy(percent_decode(value)));
    }
    start = end + 1;
  }
  return pairs;
}

std::string login_answer(int status, std::string_view message) {
  const std::string page =
      "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Morvala</title>"
      "</head><body style=\"margin:0;min-height:100vh;display:grid;place-items:center;"
      "background:#05080f;color:#ddd3c0;font:18px system-ui,sans-serif\"><p>" +
      escape_html(message) + "</p></body></html>";
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) +
         "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: "
         "close\r\n\r\n" +
         page;
}

namespace {

// The code and the verifier for the launcher key, which is then stored.
std::expected<void, CommandError> exchange_code(SiteClient& site, const std::string& code,
                                                const std::string& verifier) {
  const auto answer = site.request(Method::post, "/api/launcher/token",
                                   json{{"codigo", code}, {"verificador", verifier}}, false);
  if (!answer) return std::unexpected(answer.error());
  const auto token = answer->is_object() ? answer->find("token") : answer->end();
  if (!answer->is_object() || token == answer->end() || !token->is_string() ||
      token->get_ref<const std::string&>().empty()) {
    return std::unexpected(
        CommandError{0, "sem_token", "O site não devolveu a chave do launcher."});
  }
  if (auto saved = site.keys().save(token->get<std::string>()); !saved) {
    return std::unexpected(erro_launcher(saved.error()));
  }
  return {};
}

}  // namespace

std::expected<void, CommandError> entrar_com_discord(SiteClient& site, const CancelFlag& cancel,
                                                     const LoginSettings& settings) {
  const auto verifier_bytes = secure_random_bytes(32);
  const auto state_bytes = secure_random_bytes(16);
  if (!verifier_bytes || !state_bytes) {
    return std::unexpected(erro_launcher("sem fonte de aleatoriedade"));
  }
  const std::string verifier = base64url(*verifier_bytes);
  const std::string challenge = pkce_challenge(verifier);
  const std::string state = base64url(*state_bytes);
  const auto keep = [&settings](std::string_view secret) {
    if (settings.secret) settings.secret(secret);
  };
  keep(verifier);
  keep(challenge);
  keep(state);

  auto listener = listen_on_loopback();
  if (!listener) {
    if (listener.error().stage == ListenError::Stage::bind) {
      return std::unexpected(
          erro_launcher("Não foi possível abrir a porta local do login: " + listener.error().text));
    }
    return std::unexpected(erro_launcher(listener.error().text));
  }

  const std::string retorno =
      "http://127.0.0.1:" + std::to_string((*listener)->port()) + "/retorno";
  const std::string address = site.base_url() + "/api/launcher/autorizar?desafio=" + challenge +
                              "&retorno=" + percent_encode(retorno) + "&estado=" + state;
  if (auto opened = settings.open_browser(address); !opened) {
    return std::unexpected(erro_launcher(opened.error()));
  }

  Clock& clock = *settings.clock;
  const auto deadline = clock.now() + kLoginDeadline;
  if (cancel.raised()) return std::unexpected(cancelado());

  std::vector<Pending> open;
  std::string code;
  std::unique_ptr<LoopbackConnection> callback;  // the browser's, answered after the exchange
  for (;;) {
    if (clock.now() >= deadline) {
      return std::unexpected(
          CommandError{0, "tempo", "O login demorou demais e expirou. Tente de novo."});
    }
    bool arrived = false;
    // Takes what is waiting, a bounded number a turn so a flood cannot keep the turn going.
    for (std::size_t taken = 0; taken < kMaxOpenConnections; ++taken) {
      auto connection = (*listener)->accept();
      if (!connection) {
        return std::unexpected(
            erro_launcher("A porta local do login falhou: " + connection.error()));
      }
      if (!*connection) break;
      arrived = true;
      if (open.size() == kMaxOpenConnections) open.erase(open.begin());
      open.push_back({std::move(*connection), {}, clock.now() + kRequestLineDeadline});
    }

    std::optional<CallbackAnswer> ending;
    const auto now = clock.now();
    for (auto it = open.begin(); it != open.end() && !ending;) {
      const std::size_t before = it->bytes.size();
      const Reading reading = read_what_arrived(*it);
      arrived = arrived || it->bytes.size() != before || reading != Reading::waiting;
      if (reading == Reading::waiting) {
        // Its time covers the whole line, however slowly the bytes come.
        it = now >= it->until ? open.erase(it) : it + 1;
        continue;
      }
      if (reading == Reading::line && valid_utf8(it->bytes)) {
        CallbackAnswer answer = answer_request_line(it->bytes, state);
        if (answer.outcome == CallbackAnswer::Outcome::code) {
          callback = std::move(it->connection);
        } else {
          it->connection->write_all(login_answer(answer.status, answer.message));
        }
        if (answer.outcome != CallbackAnswer::Outcome::wait) ending = std::move(answer);
      }
      it = open.erase(it);  // answered or refused, the connection is closed
    }
    if (ending && ending->outcome == CallbackAnswer::Outcome::cancelled) {
      return std::unexpected(CommandError{0, "cancelado", "Login cancelado no navegador."});
    }
    if (ending) {
      code = std::move(ending->code);
      break;
    }
    if (cancel.raised()) return std::unexpected(cancelado());
    if (!arrived) clock.sleep_for(kLoginPoll, cancel.token());
    if (cancel.raised()) return std::unexpected(cancelado());
  }
  open.clear();
  listener->reset();

  // The browser is told how it ended only once it has: a refused exchange is no "Pronto!".
  HeldAnswer browser(std::move(callback), clock);
  keep(code);
  auto signed_in = exchange_code(site, code, verifier);
  browser.exchange_ended(signed_in.has_value());
  return signed_in;
}

}  // namespace morvala
