// morvala-demo-site: the whole outside world of the launcher on one machine, for the demo and the
// end-to-end test of the window. One HTTPS port (certificate of the committed test CA) carries
// the enrolment site (sign-in pages, token exchange, `eu`, the queue and its live websocket, the
// ticket, crash uploads), the news document, the masterlist, the client zip and the release
// manifest with its installer; a plain TCP port plays the game server (the status probe and the
// demo loader's entry with the ticket).
//
// Everything it receives is printed, and written as JSON lines to the --registro file, so a test
// can check what reached the site and not only what the window shows.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "core/json.h"
#include "core/text.h"
#include "file_host.h"
#include "site_stand_in.h"
#include "tcp_peer.h"
#include "test_server.h"

namespace morvala {
// The options, as --help lists them (opcoes.txt; scripts/run.sh --help prints the same file).
extern const std::string_view kOpcoes;
}  // namespace morvala

namespace morvala::demo {
namespace {

using test::RecordedRequest;
using test::Reply;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The websocket route, the frames sent to it and the forced drop all name the live connection by
// this one path, so it is kept in one place.
constexpr const char* kAoVivo = "/api/fila/ao-vivo";
constexpr const char* kTitulo = "morvala-demo-site: the demo community on loopback.\n";

// The defaults describe a run without flags. An empty path switches its feature off: without `zip`
// or `instalador` their download routes are not registered, and without `registro`, `segredos`,
// `crashes` or `portas_em` nothing is written there.
struct Options {
  std::uint16_t porta = 27900;
  std::uint16_t porta_jogo = 27901;
  std::filesystem::path zip;
  std::filesystem::path instalador;
  bool atualizacao = false;
  int posicao = 4;
  milliseconds passo{4000};
  milliseconds conectar{2000};
  milliseconds pausa_download{2000};
  milliseconds ritmo_download{40};
  bool recusar_login = false;
  bool derrubar_ao_vivo = false;
  bool cortar_download = false;
  std::filesystem::path danificar;  // the client folder to damage once installed; empty: none
  std::filesystem::path registro;
  std::filesystem::path segredos;
  std::filesystem::path crashes;
  std::filesystem::path portas_em;
};

// Two kinds of failure leave here: an unknown flag gives nullopt, while a missing value or a
// number std::stoi cannot read throws. `--help` is not known here either, so it comes back as
// nullopt and main looks for it afterwards.
std::optional<Options> read_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the flag and moves `i` onto it, so a branch may call it once at
    // most. With `--porta 8080` at i = 1 it returns argv[2] and leaves i = 2; the loop's own step
    // then goes on to argv[3].
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " precisa de um valor");
      return argv[++i];
    };
    if (a == "--porta")
      o.porta = static_cast<std::uint16_t>(std::stoi(value()));
    else if (a == "--porta-jogo")
      o.porta_jogo = static_cast<std::uint16_t>(std::stoi(value()));
    else if (a == "--zip")
      o.zip = value();
    else if (a == "--instalador")
      o.instalador = value();
    else if (a == "--atualizacao")
      o.atualizacao = true;
    else if (a == "--posicao")
      o.posicao = std::stoi(value());
    else if (a == "--passo-fila-ms")
      o.passo = milliseconds(std::stoi(value()));
    else if (a == "--conectar-ms")
      o.conectar = milliseconds(std::stoi(value()));
    else if (a == "--pausa-download-ms")
      o.pausa_download = milliseconds(std::stoi(value()));
    else if (a == "--ritmo-download-ms")
      o.ritmo_download = milliseconds(std::stoi(value()));
    else if (a == "--recusar-login")
      o.recusar_login = true;
    else if (a == "--derrubar-ao-vivo")
      o.derrubar_ao_vivo = true;
    else if (a == "--cortar-download")
      o.cortar_download = true;
    else if (a == "--danificar-cliente") {
      // The client folder comes from this process's own environment, so the site has to be started
      // with the same LOCALAPPDATA as the launcher whose client it should damage. Unset or empty,
      // the flag is refused instead of leading to a relative path.
      const char* local = std::getenv("LOCALAPPDATA");
      if (!local || !*local) throw std::invalid_argument(a + " precisa de LOCALAPPDATA");
      o.danificar = std::filesystem::path(local) / "Morvala" / "client";
    } else if (a == "--registro")
      o.registro = value();
    else if (a == "--segredos")
      o.segredos = value();
    else if (a == "--crashes")
      o.crashes = value();
    else if (a == "--portas-em")
      o.portas_em = value();
    else
      return std::nullopt;
  }
  return o;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard base64 with padding: three bytes make a 24-bit number, which is cut into four 6-bit
// indices into the alphabet. "Man" is 77, 97, 110 and comes out as "TWFu".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as `i + 2 < size` and not `i < size - 2`, because the size is unsigned and the
  // subtraction would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char matter for bytes from 0x80 up: a signed char would be
    // sign-extended and its high bits would spill over the other two bytes.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  // One or two bytes are left over. They are shifted to the same place as in a full group and the
  // absent ones are filled with '='. "M" (77) gives the indices 19 and 16, so "TQ==" comes out;
  // two leftover bytes give three characters and one '='.
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The generator is static and has no lock of its own. The calls in this file are all made with
// DemoSite::mutex_ held, and a new caller has to do the same.
std::string random_text(std::size_t length) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random{std::random_device{}()};
  std::string text;
  // `sizeof kChars` counts the terminating zero, so one is taken off: the index runs from 0 to 61
  // and a zero byte never gets into the text.
  for (std::size_t i = 0; i < length; ++i) text += kChars[random() % (sizeof kChars - 1)];
  return text;
}

// "YYYY-MM-DD" of today plus `days`, and "YYYY-MM-DDTHH:MM:SSZ" of now (UTC).
std::string date_text(int offset) {
  using namespace std::chrono;
  // The offset is added to whole days before the split into year, month and day, so month and year
  // ends come out right: 2023-03-01 with -3 gives 2023-02-26.
  const year_month_day d{floor<days>(system_clock::now()) + days(offset)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}
std::string now_text() {
  using namespace std::chrono;
  // The time of day is what remains of the whole seconds after the start of the UTC day: 3723
  // seconds past midnight become "T01:02:03Z".
  const auto s = floor<seconds>(system_clock::now());
  const auto day = floor<days>(s);
  const hh_mm_ss t{s - day};
  char text[16];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(t.hours().count()),
                static_cast<int>(t.minutes().count()), static_cast<int>(t.seconds().count()));
  return date_text(0) + text;
}

// The refusals of the site's routes share this body: `codigo` is a fixed identifier a program can
// compare, `erro` the sentence in Portuguese for the player.
Reply error(int status, const std::string& codigo, const std::string& erro) {
  return Reply::json(status, json{{"codigo", codigo}, {"erro", erro}}.dump());
}

// Escapes for element text and for attributes in double quotes. The single quote passes unchanged,
// so a value from here must not be put in a single-quoted attribute. The input is read once,
// character by character, so the '&' of an entity just written is not escaped again.
std::string html_escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// The demo's news: what the news document lists, and each item's page on the site.
struct News {
  const char* endereco;  // the page's address under /noticias/
  const char* titulo;
  const char* resumo;
  const char* categoria;
  int dias;           // the date, in days from today
  const char* texto;  // the page's paragraphs, one per line
};

// One row gives both an entry in the news document and a page, joined by `endereco`, which
// therefore has to be unique and usable in an address as it stands. The page routes keep
// references to these rows, which works because the array lives as long as the program.
constexpr News kNews[] = {
    {"bem-vindo", "Bem-vindo à demonstração",
     "Este castelo roda inteiro no seu computador: o site, a fila e o servidor do jogo.", "Avisos",
     0,
     "Tudo o que você vê nesta demonstração mora no seu computador: o site da matrícula, a fila, "
     "as notícias e até o servidor do jogo.\n"
     "Entre com o Discord de demonstração, espere a sua vez na fila e o jogo abre sozinho."},
    {"baile-de-inverno", "Baile de inverno", "O Salão Principal abre as portas no sábado.",
     "Eventos", -3,
     "O Salão Principal abre as portas no sábado, às oito da noite, para o baile de inverno.\n"
     "Traje a rigor; as casas sentam juntas e a orquestra toca até a meia-noite."},
    {"torneio-de-quadribol", "Torneio de Quadribol", "Cada casa monta um time de sete.",
     "Quadribol", -10,
     "Cada casa monta um time de sete: três artilheiros, dois batedores, um goleiro e um "
     "apanhador.\n"
     "As inscrições ficam abertas com os monitores até o fim do mês."},
};

// A small page for one news item, in the launcher's colours.
Reply news_page(const News& n) {
  std::string paragraphs;
  std::string_view texto = n.texto;
  while (!texto.empty()) {
    // Without a line break `end` is npos, substr takes all that is left and the loop ends. "a\nb"
    // gives two paragraphs; a line break at the very end adds no empty one.
    const std::size_t end = texto.find('\n');
    paragraphs += "<p>" + html_escape(std::string(texto.substr(0, end))) + "</p>";
    texto = end == std::string_view::npos ? std::string_view() : texto.substr(end + 1);
  }
  const std::string titulo = html_escape(n.titulo);
  const std::string iso = date_text(n.dias);  // YYYY-MM-DD, shown as DD/MM/YYYY
  // Cuts the fixed-width ISO date by position: "2024-03-09" gives "09", "03" and "2024", put
  // together as "09/03/2024".
  const std::string data = iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
  const std::string page =
      "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>" + titulo +
      " — Morvala</title></head><body style=\"margin:0;min-height:100vh;background:#05080f;"
      "color:#ddd3c0;font:18px/1.5 system-ui,sans-serif\"><main style=\"max-width:36em;"
      "margin:0 auto;padding:3em 1.5em\"><p style=\"color:#c9a45c;letter-spacing:.1em;"
      "text-transform:uppercase;font-size:.8em\">" +
      html_escape(n.categoria) + " · " + data + "</p><h1 style=\"color:#f1e6cf\">" + titulo +
      "</h1><p><b>" + html_escape(n.resumo) + "</b></p>" + paragraphs +
      "<p style=\"color:#8a8274;font-size:.8em\">Notícia da demonstração do Morvala.</p>"
      "</main></body></html>";
  // The date is worked out anew for each request, counted from today, and no-store keeps a browser
  // from showing yesterday's copy.
  return Reply{
      .status = 200,
      .headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
      .body = page};
}

// Three parties share the state: the HTTP and websocket handlers, the ticker thread, and the game
// port whose received requests the ticker reads. The queue runs fora, aguardando, reservada,
// conectando, conectado and back to fora; joining and leaving come from handlers, the steps
// between from the ticker. mutex_ guards the state and record_mutex_ the output. Where both are
// held, mutex_ is taken first, so record() and secret() must never lock mutex_.
class DemoSite {
 public:
  // The ports are read from options_, not from `options`, which has already been moved from. This
  // relies on options_ being declared before game_ and server_, as members are initialised in the
  // order of declaration.
  explicit DemoSite(Options options)
      : options_(std::move(options)),
        game_({.mode = test::TcpPeer::Mode::answer,
               .answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
               .port = options_.porta_jogo}),
        server_({.port = options_.porta}) {
    // Opened for appending, so a second run adds to an existing file. Both files are opened before
    // the routes and the ticker exist, as those may write to them at once.
    if (!options_.registro.empty()) registro_.open(options_.registro, std::ios::app);
    if (!options_.segredos.empty()) segredos_.open(options_.segredos, std::ios::app);
    routes();
    // Started as the last step, once the files and routes are ready, because the thread uses them
    // through `this` from its first round.
    ticker_ = std::jthread([this](std::stop_token stop) { tick(stop); });
  }

  std::string url() const { return server_.url(); }
  std::uint16_t port() const { return server_.port(); }
  std::uint16_t game_port() const { return game_.port(); }

 private:
  // ---- records ----
  void record(json entry) {
    // Milliseconds since the object was built, taken from the steady clock, so the gaps between
    // entries hold even if the system time is changed during a run.
    entry["ms"] = std::chrono::duration_cast<milliseconds>(Clock::now() - start_).count();
    const std::string line = entry.dump();
    // One lock around both writes keeps lines from different threads whole and in the same order
    // on stdout and in the file. std::endl flushes each line, so a test reading along sees it at
    // once.
    std::lock_guard lock(record_mutex_);
    std::cout << line << std::endl;
    if (registro_.is_open()) registro_ << line << std::endl;
  }

  // Writes one value per line to the --segredos file and does nothing when that file is not open.
  // Empty values are skipped, which is what a cancelled sign-in passes as its code.
  void secret(const std::string& value) {
    std::lock_guard lock(record_mutex_);
    if (segredos_.is_open() && !value.empty()) segredos_ << value << std::endl;
  }

  // Returns the key from the Authorization header if it was handed out and not signed out since.
  // It locks mutex_ itself and std::mutex is not recursive, so handlers must call it before they
  // take the lock.
  std::optional<std::string> bearer(const RecordedRequest& r) {
    const auto header = r.header("Authorization");
    if (!header || !header->starts_with("Bearer ")) return std::nullopt;
    // Seven is the length of "Bearer " with its space.
    std::string key = header->substr(7);
    std::lock_guard lock(mutex_);
    if (!keys_.contains(key)) return std::nullopt;
    return key;
  }

  // ---- the queue (one player: the demo has one) ----
  json state_for_page() const {  // under mutex_
    // The fields depend on the state: the position appears while waiting, the ticket and game link
    // while a place is held. Outside the queue the object is just {"estado":"fora"}. The ticket
    // and the link are separate fields here; the link does not contain the ticket.
    json s{{"estado", estado_}};
    if (estado_ == "aguardando") s["posicao"] = posicao_;
    if ((estado_ == "reservada" || estado_ == "reconexao") && !ingresso_.empty()) {
      s["ingresso"] = ingresso_;
      s["link"] = "arcanemp://127.0.0.1:" + std::to_string(game_port());
    }
    return s;
  }

  // Pushes the current state to the live connections and records the change.
  void push(const json& state, const std::string& why) {
    // tick() calls this after releasing mutex_, with its own copy of the state, so a slow send
    // does not hold up handlers that need the queue.
    const std::size_t sent = server_.send_frame(kAoVivo, test::Frame{state.dump()});
    record({{"evento", "fila"}, {"estado", state}, {"motivo", why}, {"ao_vivo", sent}});
    ++pushes_;
    // The count runs over the whole life of the process, not per connection, and `dropped_` makes
    // the drop happen once. With a start at position 4 the live page is told 3 and then 2, and
    // loses its connection right after that.
    if (options_.derrubar_ao_vivo && pushes_ == 2 && !dropped_) {
      dropped_ = true;
      const std::size_t dropped = server_.drop_websockets(kAoVivo);
      record({{"evento", "ao-vivo-derrubado"}, {"conexoes", dropped}});
    }
  }

  // Once the install has finished (its marker is written last), the client loses its library and
  // its data file gets other bytes at the same size: a missing file and a changed one.
  void damage_client() {
    // Called in each ticker round until the marker turns up. After that `damaged_` keeps it from
    // running again, so a client the launcher has repaired stays repaired.
    if (options_.danificar.empty() || damaged_) return;
    // With an error_code a folder that does not exist yet counts as "not there" and does not
    // throw; an exception here would end the ticker thread and the whole process with it.
    std::error_code error;
    if (!std::filesystem::exists(options_.danificar / ".morvala-zip", error)) return;
    damaged_ = true;
    std::filesystem::remove(options_.danificar / "ArcaneMPClient.dll", error);
    // Opened for both reading and writing, the file is not truncated, which opening for output
    // alone would do, and a missing one is not created.
    std::fstream pak(options_.danificar / "dados-da-demo.pak",
                     std::ios::binary | std::ios::in | std::ios::out);
    // Overwrites 4096 bytes starting at 1 MiB. The size stays the same only if the file has at
    // least 1,052,672 bytes; a shorter one would grow.
    pak.seekp(1024 * 1024);
    const std::string zeros(4096, '\0');
    pak.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    pak.close();
    record({{"evento", "cliente-danificado"},
            {"apagado", "ArcaneMPClient.dll"},
            {"alterado", "dados-da-demo.pak"}});
  }

  // The site's only clock-driven work, in rounds of about 100 ms: first the damage to the client,
  // then what reached the game port, then the queue's timers. Changes are gathered in `changed`
  // and at most one state is pushed per round, after the locks are released.
  void tick(std::stop_token stop) {
    // Index of the first game request not yet handled. The list is read as one that only grows, so
    // each round continues where the last one stopped.
    std::size_t seen_game = 0;
    while (!stop.stop_requested()) {
      std::this_thread::sleep_for(milliseconds(100));
      damage_client();
      // Holds the latest change of the round. If the loader enters and leaves within one round,
      // both are recorded as events but only the final "fora" is pushed.
      std::optional<json> changed;
      std::string why;
      // The game server: the loader's entry carries the ticket; its leave ends the session.
      const auto received = game_.received();
      for (; seen_game < received.size(); ++seen_game) {
        const std::string& bytes = received[seen_game];
        const auto line_end = bytes.find("\r\n");
        const std::string line = bytes.substr(0, line_end);
        // The space after the slash tells a bare "GET /" from "/entrar" and "/saiu". The demo
        // loader's regular check that the server is still there has this form too and is skipped
        // as well.
        if (line.starts_with("GET / ")) continue;  // the status probe
        const auto q = line.find('?');
        // The search starts at 4, past the space after "GET", and so finds the one that ends the
        // target. In "GET /entrar?ticket=abc HTTP/1.1" q is 11 and sp is 22, which makes the query
        // the 10 characters "ticket=abc".
        const auto sp = line.find(' ', 4);
        const std::string query =
            q == std::string::npos ? ""
                                   : line.substr(q + 1, sp == std::string::npos ? sp : sp - q - 1);
        const std::string ticket = test::query_value(query, "ticket").value_or("");
        std::lock_guard lock(mutex_);
        if (line.starts_with("GET /entrar")) {
          // A ticket counts only while the place is reserved. The test for empty matters because
          // `ingresso_` is itself empty between reservations, and an entry without a ticket would
          // otherwise compare equal to it.
          const bool valid = !ticket.empty() && ticket == ingresso_ && estado_ == "reservada";
          record({{"evento", "jogo-entrou"}, {"ingresso_valido", valid}});
          if (valid) {
            // The ticket is cleared as it is used, so a second entry with it is recorded as not
            // valid and changes nothing. The player then stays in "conectando" until
            // `connect_at_`, 2 s later by default.
            estado_ = "conectando";
            ingresso_.clear();
            connect_at_ = Clock::now() + options_.conectar;
            changed = state_for_page();
            why = "o loader entrou no servidor";
          }
        } else if (line.starts_with("GET /saiu")) {
          // The leave is recorded in whatever state it arrives, but it ends the session only for a
          // player who has entered. Its ticket is not compared, since the entry has already
          // cleared it.
          record({{"evento", "jogo-saiu"}});
          if (estado_ == "conectado" || estado_ == "conectando") {
            estado_ = "fora";
            changed = state_for_page();
            why = "o jogo fechou";
          }
        }
      }
      {
        // The timers wait if a game request has already changed the state in this round. Nothing
        // is lost: the deadline stays in the past and the step is taken in the next round.
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (!changed && estado_ == "aguardando" && now >= next_step_) {
          // The position drops by one per step and 0 is never shown, because reaching it means the
          // place is reserved. From 4 with the default 4 s the player sees 3, 2 and 1, and gets
          // the place at the fourth step, about 16 s after joining.
          if (--posicao_ <= 0) {
            estado_ = "reservada";
            // The ending adds characters with a special meaning in URLs, so a ticket carried in
            // the game link also exercises the encoding on its way to the game port.
            ingresso_ = random_text(24) + "+/=";
            secret(ingresso_);
            why = "a vaga saiu";
          } else {
            // Counted from now and not from the missed deadline, so a late round moves the rest of
            // the queue back instead of causing several quick steps in a row.
            next_step_ = now + options_.passo;
            why = "a fila andou";
          }
          changed = state_for_page();
        } else if (!changed && estado_ == "conectando" && now >= connect_at_) {
          estado_ = "conectado";
          changed = state_for_page();
          why = "o jogador está no servidor";
        }
      }
      if (changed) push(*changed, why);
    }
  }

  // ---- routes ----
  void routes() {
    // Registers a route so that the request is recorded before its handler runs, even when the
    // handler then refuses it. `method`, `path` and `body` are captured by value because the
    // handler outlives routes(). The websocket does not pass through here and records its own
    // events.
    auto on = [this](const std::string& method, const std::string& path, auto body) {
      server_.on(method, path, test::Handler([this, method, path, body](const RecordedRequest& r) {
                   record({{"metodo", method}, {"caminho", path}, {"alvo", r.target}});
                   return body(r);
                 }));
    };

    on("GET", "/api/launcher/autorizar",
       [this](const RecordedRequest& r) { return confirmation_page(r); });
    on("GET", "/api/launcher/autorizar/confirmar",
       [this](const RecordedRequest& r) { return confirm(r, true); });
    on("GET", "/api/launcher/autorizar/cancelar",
       [this](const RecordedRequest& r) { return confirm(r, false); });
    on("POST", "/api/launcher/token", [this](const RecordedRequest& r) { return token(r); });
    on("GET", "/api/launcher/eu", [this](const RecordedRequest& r) {
      if (!bearer(r)) return error(401, "nao_autenticado", "Sua sessão no launcher acabou.");
      std::lock_guard lock(mutex_);
      // Outside the queue `fila` is null here, while the /api/fila routes answer {"estado":"fora"}
      // for the same situation. `servidor` has to match an `id` in servers().
      return Reply::json(200, json{{"conta", {{"discord", {{"usuario", "bruxa.da.demo"}}}}},
                                   {"jogar", {{"pode", true}}},
                                   {"matricula", {{"analise", "aprovada"}}},
                                   {"servidores", servers()},
                                   {"servidor", "principal"},
                                   {"fila", estado_ == "fora" ? json(nullptr) : state_for_page()},
                                   {"site", server_.url()}}
                                  .dump());
    });
    on("POST", "/api/launcher/sair", [this](const RecordedRequest& r) {
      const auto key = bearer(r);
      if (!key) return error(401, "nao_autenticado", "Sua sessão no launcher acabou.");
      std::lock_guard lock(mutex_);
      // Signing out ends this one key. The queue is left as it is, as it belongs to the site's
      // single player and not to a key.
      keys_.erase(*key);
      return Reply::json(200, "{}");
    });
    on("GET", "/v0/servidores.json", [this](const RecordedRequest&) {
      return Reply::json(200, json{{"servidores", servers()}}.dump());
    });

    on("POST", "/api/fila/entrar", [this](const RecordedRequest& r) {
      if (!bearer(r)) return error(401, "nao_autenticado", "Sua sessão no launcher acabou.");
      json state;
      {
        std::lock_guard lock(mutex_);
        // Joining has an effect only from "fora"; a repeated request gets the current state and
        // keeps its place. The position is raised to at least 1, so `--posicao 0` is served after
        // one step.
        if (estado_ == "fora") {
          estado_ = "aguardando";
          posicao_ = std::max(1, options_.posicao);
          next_step_ = Clock::now() + options_.passo;
        }
        state = state_for_page();
      }
      // The change goes back in the answer to this request and is not sent over the live
      // connection, so this entry has no `ao_vivo` count, unlike those of push().
      record({{"evento", "fila"}, {"estado", state}, {"motivo", "o jogador entrou na fila"}});
      return Reply::json(200, json{{"fila", state}}.dump());
    });
    on("POST", "/api/fila/sair", [this](const RecordedRequest& r) {
      if (!bearer(r)) return error(401, "nao_autenticado", "Sua sessão no launcher acabou.");
      json state;
      {
        std::lock_guard lock(mutex_);
        // Leaving works from any state, a running game included. Clearing the ticket means a
        // loader that arrives with it later is not let in.
        estado_ = "fora";
        ingresso_.clear();
        state = state_for_page();
      }
      record({{"evento", "fila"}, {"estado", state}, {"motivo", "o jogador saiu da fila"}});
      return Reply::json(200, json{{"fila", state}}.dump());
    });
    on("GET", "/api/fila", [this](const RecordedRequest& r) {
      if (!bearer(r)) return error(401, "nao_autenticado", "Sua sessão no launcher acabou.");
      std::lock_guard lock(mutex_);
      return Reply::json(200, json{{"fila", state_for_page()}}.dump());
    });
    on("POST", "/api/fila/ingresso", [this](const RecordedRequest& r) {
      if (!bearer(r)) return error(401, "nao_autenticado", "Sua sessão no launcher acabou.");
      std::lock_guard lock(mutex_);
      // The ticker draws the ticket together with the reservation, so asking again returns the
      // same one until it is used or the player leaves. Before the reservation the answer is 409.
      if (estado_ != "reservada" && estado_ != "reconexao") {
        return error(409, "sem_vaga", "Você ainda não tem uma vaga reservada.");
      }
      if (ingresso_.empty()) {
        ingresso_ = random_text(24);
        secret(ingresso_);
      }
      return Reply::json(200, json{{"fila", state_for_page()}}.dump());
    });
    server_.on_websocket(
        kAoVivo, test::WebSocketOptions{
                     .refuse = [this](const RecordedRequest& r) -> std::optional<Reply> {
                       // Returning a reply turns the connection down, nullopt lets it through. The
                       // attempt is recorded either way, so a test can see a reconnection after a
                       // drop.
                       const bool ok = bearer(r).has_value();
                       record({{"evento", "ao-vivo-conectou"}, {"aceito", ok}});
                       if (!ok)
                         return error(401, "nao_autenticado", "Sua sessão no launcher acabou.");
                       return std::nullopt;
                     },
                     .answer =
                         [this](const RecordedRequest&, const test::Frame& frame) {
                           record({{"evento", "ao-vivo-pedido"}, {"texto", frame.data}});
                           // Pushes carry changes only, so a page that has just connected sends
                           // "estado" to learn where it stands. Other texts are recorded and get
                           // no frame back.
                           if (frame.data != "estado") return std::vector<test::Frame>{};
                           std::lock_guard lock(mutex_);
                           return std::vector<test::Frame>{test::Frame{state_for_page().dump()}};
                         }});

    on("POST", "/api/launcher/crash", [this](const RecordedRequest& r) { return crash(r); });
    on("GET", "/demo/crashes", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      return Reply::json(200, crashes_.dump());
    });

    on("GET", "/v0/noticias.json", [this](const RecordedRequest&) {
      const std::string site = server_.url();
      json items = json::array();
      for (const News& n : kNews) {
        items.push_back(json{{"titulo", n.titulo},
                             {"resumo", n.resumo},
                             {"data", date_text(n.dias)},
                             {"categoria", n.categoria},
                             {"url", site + "/noticias/" + n.endereco}});
      }
      return Reply::json(200, json{{"versao", 1}, {"noticias", items}}.dump());
    });
    // Each item's page on the site, where "Ler no site" leads.
    for (const News& n : kNews) {
      // The capture refers to the row in kNews and not to the loop variable's scope, so it stays
      // valid after the loop.
      on("GET", std::string("/noticias/") + n.endereco,
         [&n](const RecordedRequest&) { return news_page(n); });
    }
    on("GET", "/api/v1/servers", [this](const RecordedRequest&) {
      // Player counts that move, and a fresh heartbeat.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
      // Steps once every 5 seconds through 12 to 20 and starts over: at 43 s the remainder is 8
      // and the count 20, at 45 s it is back to 12.
      const int players = 12 + static_cast<int>((seconds / 5) % 9);
      return Reply::json(200, json::array({json{{"name", "Morvala RP (demonstração)"},
                                                {"ip", "127.0.0.1"},
                                                {"port", game_port()},
                                                {"current_players", players},
                                                {"max_players", 64},
                                                {"last_ping", now_text()},
                                                {"version", "1.15.1"}}})
                                  .dump());
    });

    if (!options_.zip.empty()) {
      // Read once at start-up; it throws if the zip is missing, and main then reports the error
      // and exits with 1 before announcing the site.
      const auto size = std::filesystem::file_size(options_.zip);
      on("GET", "/arcanemp/ArcaneMP-demo.zip", [this, size](const RecordedRequest& r) {
        // Over a few seconds, as from a distant host, so the progress bar has something to draw.
        test::Stream blob{.file = options_.zip, .pace = options_.ritmo_download};
        bool cut = false;
        {
          // Testing and setting the flag under one lock means just one request is cut, even if two
          // arrive together.
          std::lock_guard lock(mutex_);
          cut = options_.cortar_download && !download_cut_;
          download_cut_ = download_cut_ || cut;
        }
        // The cut takes precedence over the pause. With both configured, the first request breaks
        // off at half the file's size and the later ones, such as the launcher's resumption, pause
        // there instead.
        if (cut) {
          blob.cut_after = size / 2;
        } else if (options_.pausa_download.count() > 0) {
          blob.stall_after = size / 2;
          blob.stall_for = options_.pausa_download;
        }
        // The Range header is recorded so that a test can tell a resumed download from one started
        // over; it is empty when the request had none.
        record({{"evento", "download-cliente"},
                {"range", r.header("Range").value_or("")},
                {"cortado", cut}});
        return test::file_host(blob)(r);
      });
    }
    on("GET", "/launcher/latest.json", [this](const RecordedRequest&) { return manifest(); });
    if (!options_.instalador.empty()) {
      on("GET", "/launcher/" + options_.instalador.filename().string(),
         [this](const RecordedRequest& r) {
           {
             std::lock_guard lock(mutex_);
             // From the first request for the installer on, manifest() stops offering the update,
             // so the launcher is not led into the same update again when it next asks.
             installer_sent_ = true;
           }
           return test::file_host(test::Stream{.file = options_.instalador})(r);
         });
    }
  }

  // Used by both `eu` and the public server list, so the two agree on the id and on the port the
  // game peer really has.
  json servers() const {
    return json::array({json{{"id", "principal"},
                             {"nome", "Morvala (demonstração)"},
                             {"host", "127.0.0.1"},
                             {"porta", game_port()},
                             {"teste", false}}});
  }

  Reply confirmation_page(const RecordedRequest& r) {
    const auto desafio = test::query_value(r.query(), "desafio");
    const auto retorno = test::query_value(r.query(), "retorno");
    const auto estado = test::query_value(r.query(), "estado");
    // The challenge is a SHA-256 digest in unpadded base64url: 32 bytes are 256 bits, which take
    // 43 characters of 6 bits. The return address must be on this machine's loopback, as the
    // sign-in code will be sent there.
    if (!desafio || desafio->size() != 43 || !retorno || !estado ||
        !retorno->starts_with("http://127.0.0.1:")) {
      return error(400, "pedido_invalido", "Pedido de login incompleto.");
    }
    record({{"evento", "login-pagina"}});
    // The three values travel as hidden fields because submitting a GET form replaces the query of
    // its action address. They come from the request, so they are escaped for their double-quoted
    // attributes.
    const std::string hidden =
        "<input type=\"hidden\" name=\"desafio\" value=\"" + html_escape(*desafio) +
        "\"><input type=\"hidden\" name=\"retorno\" value=\"" + html_escape(*retorno) +
        "\"><input type=\"hidden\" name=\"estado\" value=\"" + html_escape(*estado) + "\">";
    const std::string page =
        "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Morvala — "
        "entrar no launcher</title></head><body style=\"margin:0;min-height:100vh;display:grid;"
        "place-items:center;background:#05080f;color:#ddd3c0;font:18px system-ui,sans-serif\">"
        "<main style=\"max-width:32em;text-align:center\"><h1>Entrar no launcher do Morvala</h1>"
        "<p>Site de demonstração: a conta do Discord <b>bruxa.da.demo</b> vai entrar no "
        "launcher deste computador.</p>"
        "<form method=\"get\" action=\"/api/launcher/autorizar/confirmar\" "
        "style=\"display:inline\">" +
        hidden +
        "<button id=\"confirmar\" type=\"submit\" style=\"font:inherit;padding:.5em 2em\">"
        "Confirmar</button></form> "
        "<form method=\"get\" action=\"/api/launcher/autorizar/cancelar\" "
        "style=\"display:inline\">" +
        hidden +
        "<button id=\"cancelar\" type=\"submit\" style=\"font:inherit;padding:.5em 2em\">"
        "Cancelar</button></form></main></body></html>";
    Reply reply{
        .status = 200,
        .headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
        .body = page};
    return reply;
  }

  Reply confirm(const RecordedRequest& r, bool confirmed) {
    const auto desafio = test::query_value(r.query(), "desafio");
    const auto retorno = test::query_value(r.query(), "retorno");
    const auto estado = test::query_value(r.query(), "estado");
    if (!desafio || !retorno || !estado || !retorno->starts_with("http://127.0.0.1:")) {
      return error(400, "pedido_invalido", "Pedido de login incompleto.");
    }
    std::string code;
    // A cancelled sign-in leaves `code` empty and still redirects, so the launcher gets an answer
    // with its own `estado` and need not wait for a timeout. A confirmed one ties the new code to
    // the challenge, which token() checks.
    if (confirmed) {
      std::lock_guard lock(mutex_);
      code = "codigo-" + random_text(16);
      codes_[code] = *desafio;
    }
    secret(*desafio);
    secret(*estado);
    secret(code);
    record({{"evento", confirmed ? "login-confirmado" : "login-cancelado"}});
    Reply reply{.status = 302};
    // The query is appended with '?', so `retorno` must not carry one of its own. Both values are
    // percent-encoded to stay intact inside it.
    reply.headers = {{"Location", *retorno + "?codigo=" + percent_encode(code) +
                                      "&estado=" + percent_encode(*estado)},
                     {"Cache-Control", "no-store"}};
    return reply;
  }

  Reply token(const RecordedRequest& r) {
    // With exceptions off, malformed JSON yields a discarded value that is not an object, so it
    // falls into the 400 below like a body with missing fields.
    const json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("codigo") || !body["codigo"].is_string() ||
        !body.contains("verificador") || !body["verificador"].is_string()) {
      return error(400, "pedido_invalido", "Pedido de chave incompleto.");
    }
    // Decided before the code is looked up, so under this option a valid code is neither checked
    // nor used up.
    if (options_.recusar_login) {
      record({{"evento", "login-recusado"}});
      return error(403, "sem_matricula",
                   "Esta conta do Discord não tem matrícula aprovada no Morvala.");
    }
    std::lock_guard lock(mutex_);
    const auto it = codes_.find(body["codigo"].get<std::string>());
    // The launcher proves that it began this sign-in: the challenge computed from its
    // `verificador` has to equal the one stored with the code when the player confirmed.
    const bool valid = it != codes_.end() &&
                       it->second == test::pkce_challenge(body["verificador"].get<std::string>());
    if (!valid) {
      record({{"evento", "login-codigo-invalido"}});
      return error(400, "codigo_invalido", "Este login não vale mais. Entre de novo.");
    }
    // A code is gone once exchanged; sending it again gets the same 400 as an unknown one.
    codes_.erase(it);
    secret(body["verificador"].get<std::string>());
    std::string key = "chave-demo-" + random_text(32);
    secret(key);
    keys_.insert(key);
    record({{"evento", "login-chave-entregue"}});
    return Reply::json(200, json{{"token", key}}.dump());
  }

  Reply crash(const RecordedRequest& r) {
    if (!bearer(r)) return error(401, "nao_autenticado", "Sua sessão no launcher acabou.");
    const auto id = test::query_value(r.query(), "crash");
    // A missing Content-Type is an empty optional and so differs from the string, which means it
    // is refused like a wrong one.
    if (!id || id->empty() || r.header("Content-Type") != "application/zip" || r.body.empty()) {
      return error(400, "pedido_invalido", "Relatório de crash incompleto.");
    }
    const json entry{{"crash", *id},
                     {"versao", test::query_value(r.query(), "versao").value_or("")},
                     {"servidor", test::query_value(r.query(), "servidor").value_or("")},
                     {"bytes", r.body.size()}};
    bool repetido = false;
    {
      std::lock_guard lock(mutex_);
      // A report sent again under the same id is still accepted and listed a second time; the
      // answer and the record just mark it as `repetido`.
      for (const auto& c : crashes_) repetido = repetido || c["crash"] == *id;
      crashes_.push_back(entry);
    }
    if (!options_.crashes.empty()) {
      std::filesystem::create_directories(options_.crashes);
      std::string name;
      // Characters other than letters, digits and '-' become '_', so the id cannot point into
      // another folder: "a/b.1" is stored as "a_b_1.zip". A report with the same resulting name
      // replaces the earlier file.
      for (const char c : *id)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
      std::ofstream(options_.crashes / (name + ".zip"), std::ios::binary) << r.body;
    }
    record({{"evento", "crash-recebido"}, {"relato", entry}, {"repetido", repetido}});
    return Reply::json(200, json{{"repetido", repetido}}.dump());
  }

  Reply manifest() {
    bool offer = false;
    {
      std::lock_guard lock(mutex_);
      // The update is offered only with --atualizacao, with an installer given, and until that
      // installer has been requested. Otherwise the document is still well formed but lists no
      // platform.
      offer = options_.atualizacao && !options_.instalador.empty() && !installer_sent_;
    }
    if (!offer)
      return Reply::json(200, json{{"version", "0.5.4"}, {"platforms", json::object()}}.dump());
    // The signature is expected beside the installer under its full name plus the suffix:
    // "setup.bin" needs "setup.bin.minisig". It is read at each request and its whole text is sent
    // in base64.
    const std::string signature = read_whole(options_.instalador.string() + ".minisig");
    const json entry{
        {"url", server_.url() + "/launcher/" + options_.instalador.filename().string()},
        {"signature", base64(signature)}};
    return Reply::json(200,
                       json{{"version", "0.6.0"},
                            {"notes", "Versão de demonstração."},
                            {"pub_date", now_text()},
                            {"platforms", {{"linux-x86_64", entry}, {"windows-x86_64", entry}}}}
                           .dump());
  }

  // The order of the members matters. This one comes first because game_ and server_ are
  // initialised from it; those two come after the state so that they are destroyed before the maps
  // and mutexes their handlers use.
  const Options options_;
  const Clock::time_point start_ = Clock::now();
  std::mutex record_mutex_;
  std::ofstream registro_;  // guarded by record_mutex_
  std::ofstream segredos_;  // guarded by record_mutex_

  std::mutex mutex_;
  std::map<std::string, std::string> codes_;  // guarded by mutex_
  std::set<std::string> keys_;                // guarded by mutex_
  std::string estado_ = "fora";               // guarded by mutex_
  int posicao_ = 0;                           // guarded by mutex_
  std::string ingresso_;                      // guarded by mutex_
  Clock::time_point next_step_{};             // guarded by mutex_
  Clock::time_point connect_at_{};            // guarded by mutex_
  json crashes_ = json::array();              // guarded by mutex_
  bool download_cut_ = false;                 // guarded by mutex_
  bool installer_sent_ = false;               // guarded by mutex_
  int pushes_ = 0;                            // ticker thread only
  bool dropped_ = false;                      // ticker thread only
  bool damaged_ = false;                      // ticker thread only

  test::TcpPeer game_;
  test::TestServer server_;
  std::jthread ticker_;  // last: stops first, before what it uses
};

// Set by the signal handlers and polled by main. The handler does nothing else, so the shutdown
// itself runs in main, where leaving the try block destroys the site.
std::atomic<bool> g_stop{false};

}  // namespace
}  // namespace morvala::demo

int main(int argc, char** argv) {
  using namespace morvala::demo;
  std::optional<Options> options;
  try {
    options = read_options(argc, argv);
  } catch (const std::exception& e) {
    // Not the end yet: `options` stays empty, so unless --help was given the usage text follows
    // and the exit code is 2.
    std::cerr << e.what() << "\n";
  }
  // Looked for after parsing and at any place in the line, so --help wins over a bad option and
  // ends with 0.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::cout << kTitulo << morvala::kOpcoes;
      return 0;
    }
  }
  if (!options) {
    std::cerr << kTitulo << morvala::kOpcoes;
    return 2;
  }
  std::signal(SIGINT, [](int) { g_stop = true; });
  std::signal(SIGTERM, [](int) { g_stop = true; });
  try {
    DemoSite site(*options);
    // Goes to stderr so that stdout carries nothing but the JSON lines of record().
    std::cerr << "morvala-demo-site: site em " << site.url()
              << ", servidor do jogo em 127.0.0.1:" << site.game_port() << std::endl;
    if (!options->portas_em.empty()) {
      // Whole or not at all: a reader may look as soon as the file appears.
      const auto partial = options->portas_em.string() + ".parcial";
      // The unnamed stream is closed at the end of this statement, so the content is written out
      // before the rename puts the file in place. The ports are those the servers really use, not
      // those asked for.
      std::ofstream(partial) << "site=" << site.port() << ",jogo=" << site.game_port() << "\n";
      std::filesystem::rename(partial, options->portas_em);
    }
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } catch (const std::exception& e) {
    std::cerr << "morvala-demo-site: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
