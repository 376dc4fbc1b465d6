// The stand-in site of the fleet benchmark: the enrolment site's queue as thousands of players
// meet it at once, on loopback, in a process of its own (so the followers' process measures
// only the followers).
//
// It speaks TLS with the test CA's certificate and holds, for each player (the key
// "frota-{i}"), a queue state and the player's open live connections:
//   websocket /api/fila/ao-vivo   the live channel: the text frame "estado" is answered with the
//                                 player's state; pushes go to the player's open connections;
//   GET /api/fila                 {"fila": the player's state}.
// It counts, in 10 ms slots, the TCP connections accepted, the TLS handshakes done, the upgrades
// asked for, the /api/fila reads and the "estado" frames received, so that the busiest second
// (any one second, not only whole ones) of each can be told.
//
// Commands, one a line on the standard input, each answered by one line on the standard output
// (times are the system's monotonic clock in nanoseconds, the same clock in every process):
//   onda P            every player's state becomes {"estado":"aguardando","posicao":P}, pushed
//                     to every open connection         -> "ok <connections pushed to>"
//   armar I           on player I's next upgrade, before it is answered, the state becomes
//                     "reservada" and is pushed to I's open connections (none but a retiring
//                     one): a push that falls between two connections   -> "ok"
//   vez               -> "vez <time of that push, or -1>"
//   aguardar I P      player I's state becomes "aguardando" at P, not pushed   -> "ok"
//   reiniciar MS      the site restarts: every connection is closed at once and for MS
//                     milliseconds every request is answered 503 -> "ok <closed> <time>"
//   abertas           -> "abertas <players with an open live connection> <open connections>"
//   pico DE ATE       the most of each count in any one second between the two times, then the
//                     totals -> "pico <tcp> <tls> <upgrades> <reads> <estado> <totals, same order>"
//   fim               ends the site
// At start it prints "porta <port>".
//
//   morvala-bench-frota-site <players> [io threads]
// clang-format off
#include <utility>  // before Boost.Asio: its awaitable.hpp uses std::exchange without it
// clang-format on
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contagem_frota.h"

namespace morvala {
extern const std::string_view kTestServerPem;
extern const std::string_view kTestServerKey;
}  // namespace morvala

namespace morvala::bench {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Counted from the site's start, for two hours.
enum Kind { kTcp, kTls, kUpgrade, kRead, kEstado, kKinds };
using Counts = SlotCounts<kKinds, 2 * 3600 * 100>;

class Live;

struct Player {
  std::mutex mutex;
  std::string state = R"({"estado":"aguardando","posicao":1000})";  // guarded by mutex
  std::vector<std::weak_ptr<Live>> live;                            // guarded by mutex
  bool armed = false;                                               // guarded by mutex
};

struct Site {
  explicit Site(std::size_t players) : players(players) {}
  net::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::vector<Player> players;
  Counts counts;
  std::atomic<std::int64_t> down_until{0};
  std::atomic<std::int64_t> pushed_at{-1};  // the armed push's time

  std::mutex mutex;
  std::vector<std::weak_ptr<void>> connections;  // guarded by mutex
  std::vector<std::function<void()>> closers;    // guarded by mutex, same order

  bool down() const { return now_ns() < down_until.load(); }

  // The player a request is signed as, or -1.
  long player_of(const http::request<http::string_body>& request) const {
    const auto header = request[http::field::authorization];
    const std::string_view field(header.data(), header.size());
    constexpr std::string_view kPrefix = "Bearer frota-";
    if (!field.starts_with(kPrefix)) return -1;
    char* end = nullptr;
    const std::string digits(field.substr(kPrefix.size()));
    const long i = std::strtol(digits.c_str(), &end, 10);
    if (end == digits.c_str() || *end != '\0' || i < 0 ||
        static_cast<std::size_t>(i) >= players.size()) {
      return -1;
    }
    return i;
  }

  void keep(std::weak_ptr<void> connection, std::function<void()> closer) {
    std::lock_guard lock(mutex);
    // Drops the entries of connections gone, now and then, so the list stays near the open ones.
    if (connections.size() > 4 * players.size() + 64) {
      std::size_t kept = 0;
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (connections[i].expired()) continue;
        connections[kept] = std::move(connections[i]);
        closers[kept] = std::move(closers[i]);
        ++kept;
      }
      connections.resize(kept);
      closers.resize(kept);
    }
    connections.push_back(std::move(connection));
    closers.push_back(std::move(closer));
  }

  std::size_t close_all() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (!connections[i].expired()) now.push_back(closers[i]);
      }
      connections.clear();
      closers.clear();
    }
    for (auto& close : now) close();
    return now.size();
  }

  void push(std::size_t i, const std::string& text);
};

// One accepted live connection: reads frames, answers "estado", writes pushes one at a time.
class Live : public std::enable_shared_from_this<Live> {
 public:
  Live(Site& site, std::size_t player, websocket::stream<TlsStream> ws)
      : site_(site), player_(player), ws_(std::move(ws)) {}

  void start(http::request<http::string_body> request) {
    request_ = std::move(request);
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      {
        Player& p = self->site_.players[self->player_];
        std::lock_guard lock(p.mutex);
        p.live.push_back(self);
      }
      self->open_ = true;
      self->read();
    });
  }

  // Any thread.
  void send(std::string text) {
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (!self->open_) return;
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->write();
    });
  }
  void close() {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->open_ = false;
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }
  bool open() const { return open_; }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->open_ = false;
        return;
      }
      const bool estado =
          self->ws_.got_text() && beast::buffers_to_string(self->buffer_.data()) == "estado";
      self->buffer_.consume(self->buffer_.size());
      if (estado) {
        self->site_.counts.add(kEstado);
        Player& p = self->site_.players[self->player_];
        std::string state;
        {
          std::lock_guard lock(p.mutex);
          state = p.state;
        }
        self->queue_.push_back(std::move(state));
        if (self->queue_.size() == 1) self->write();
      }
      self->read();
    });
  }
  void write() {
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->queue_.pop_front();
                      if (ec) {
                        self->open_ = false;
                        return;
                      }
                      if (!self->queue_.empty()) self->write();
                    });
  }

  Site& site_;
  std::size_t player_;
  websocket::stream<TlsStream> ws_;
  http::request<http::string_body> request_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::atomic<bool> open_{false};
};

void Site::push(std::size_t i, const std::string& text) {
  Player& p = players[i];
  std::vector<std::shared_ptr<Live>> open;
  {
    std::lock_guard lock(p.mutex);
    std::erase_if(p.live, [&](const std::weak_ptr<Live>& w) {
      auto live = w.lock();
      if (!live || !live->open()) return true;
      open.push_back(std::move(live));
      return false;
    });
  }
  for (auto& live : open) live->send(text);
}

// One TCP connection: TLS, then HTTP requests (kept alive) until one asks for the live channel.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Site& site, tcp::socket socket) : site_(site), stream_(std::move(socket), site.tls) {}

  void start() {
    site_.keep(weak_from_this(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->close();
    });
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code ec) {
                              if (ec) return;
                              self->site_.counts.add(kTls);
                              self->read();
                            });
  }

  void close() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      beast::get_lowest_layer(self->stream_).socket().close(ignored);
    });
  }

 private:
  void read() {
    request_ = {};
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(120));
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       self->handle();
                     });
  }

  void answer(http::status status, std::string body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, "application/json");
    response->body() = std::move(body);
    response->keep_alive(request_.keep_alive() && status == http::status::ok);
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec || !response->keep_alive()) {
                          beast::error_code ignored;
                          beast::get_lowest_layer(self->stream_)
                              .socket()
                              .shutdown(tcp::socket::shutdown_send, ignored);
                          return;
                        }
                        self->read();
                      });
  }

  void handle() {
    const std::string target(request_.target());
    const std::string path = target.substr(0, target.find('?'));
    const long player = site_.player_of(request_);
    if (websocket::is_upgrade(request_) && path == "/api/fila/ao-vivo") {
      site_.counts.add(kUpgrade);
      if (site_.down()) return answer(http::status::service_unavailable, "{}");
      if (player < 0) return answer(http::status::unauthorized, R"({"codigo":"nao_autenticado"})");
      {
        Player& p = site_.players[player];
        std::unique_lock lock(p.mutex);
        if (p.armed) {
          p.armed = false;
          p.state = R"({"estado":"reservada","posicao":0})";
          const std::string state = p.state;
          lock.unlock();
          site_.pushed_at = now_ns();
          site_.push(static_cast<std::size_t>(player), state);
        }
      }
      beast::get_lowest_layer(stream_).expires_never();
      auto live = std::make_shared<Live>(site_, static_cast<std::size_t>(player),
                                         websocket::stream<TlsStream>(std::move(stream_)));
      site_.keep(live, [weak = std::weak_ptr<Live>(live)] {
        if (auto l = weak.lock()) l->close();
      });
      live->start(std::move(request_));
      return;
    }
    if (request_.method() == http::verb::get && path == "/api/fila") {
      site_.counts.add(kRead);
      if (site_.down()) return answer(http::status::service_unavailable, "{}");
      if (player < 0) return answer(http::status::unauthorized, R"({"codigo":"nao_autenticado"})");
      Player& p = site_.players[player];
      std::string state;
      {
        std::lock_guard lock(p.mutex);
        state = p.state;
      }
      return answer(http::status::ok, R"({"fila":)" + state + "}");
    }
    answer(http::status::not_found, R"({"codigo":"nao_encontrado"})");
  }

  Site& site_;
  TlsStream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
};

void accept(Site& site) {
  site.acceptor.async_accept(net::make_strand(site.io),
                             [&site](beast::error_code ec, tcp::socket socket) {
                               if (!ec) {
                                 site.counts.add(kTcp);
                                 std::make_shared<Connection>(site, std::move(socket))->start();
                               }
                               if (site.acceptor.is_open()) accept(site);
                             });
}

int run(std::size_t count, unsigned threads) {
  Site site(count);
  site.tls.use_certificate_chain(net::buffer(kTestServerPem.data(), kTestServerPem.size()));
  site.tls.use_private_key(net::buffer(kTestServerKey.data(), kTestServerKey.size()),
                           ssl::context::pem);
  const tcp::endpoint any{net::ip::make_address("127.0.0.1"), 0};
  site.acceptor.open(any.protocol());
  site.acceptor.set_option(net::socket_base::reuse_address(true));
  site.acceptor.bind(any);
  site.acceptor.listen(4096);
  accept(site);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&] { site.io.run(); });
  std::printf("porta %u\n", site.acceptor.local_endpoint().port());
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::ostringstream out;
    if (command == "onda") {
      long position = 0;
      in >> position;
      const std::string state =
          R"({"estado":"aguardando","posicao":)" + std::to_string(position) + "}";
      std::size_t sent = 0;
      for (std::size_t i = 0; i < site.players.size(); ++i) {
        {
          std::lock_guard lock(site.players[i].mutex);
          site.players[i].state = state;
          sent += site.players[i].live.size();
        }
        site.push(i, state);
      }
      out << "ok " << sent;
    } else if (command == "armar") {
      std::size_t i = 0;
      in >> i;
      site.pushed_at = -1;
      std::lock_guard lock(site.players.at(i).mutex);
      site.players[i].armed = true;
      out << "ok";
    } else if (command == "vez") {
      out << "vez " << site.pushed_at.load();
    } else if (command == "aguardar") {
      std::size_t i = 0;
      long position = 0;
      in >> i >> position;
      std::lock_guard lock(site.players.at(i).mutex);
      site.players[i].state =
          R"({"estado":"aguardando","posicao":)" + std::to_string(position) + "}";
      out << "ok";
    } else if (command == "reiniciar") {
      long ms = 0;
      in >> ms;
      const std::int64_t at = now_ns();
      site.down_until = at + ms * 1'000'000;
      out << "ok " << site.close_all() << " " << at;
    } else if (command == "abertas") {
      std::size_t players = 0, open = 0;
      for (auto& p : site.players) {
        std::lock_guard lock(p.mutex);
        std::size_t here = 0;
        for (const auto& w : p.live) {
          if (auto live = w.lock(); live && live->open()) ++here;
        }
        open += here;
        players += here > 0;
      }
      out << "abertas " << players << " " << open;
    } else if (command == "pico") {
      std::int64_t from = 0, to = 0;
      in >> from >> to;
      std::uint32_t totals[kKinds];
      out << "pico";
      for (int kind = 0; kind < kKinds; ++kind) {
        const auto [most, total] = site.counts.peak(static_cast<Kind>(kind), from, to);
        out << " " << most;
        totals[kind] = total;
      }
      for (const auto total : totals) out << " " << total;
    } else if (command == "fim") {
      std::_Exit(0);
    } else {
      out << "? " << command;
    }
    std::printf("%s\n", out.str().c_str());
    std::fflush(stdout);
  }
  std::_Exit(0);
}

}  // namespace
}  // namespace morvala::bench

int main(int argc, char** argv) {
  const long players = argc > 1 ? std::atol(argv[1]) : 1000;
  const long threads = argc > 2 ? std::atol(argv[2]) : 4;
  return morvala::bench::run(static_cast<std::size_t>(players > 0 ? players : 1000),
                             static_cast<unsigned>(threads > 0 ? threads : 4));
}
