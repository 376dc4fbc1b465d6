// The websocket client on Boost.Beast over Boost.Asio and OpenSSL.
//
// Every operation is asynchronous on an io_context private to the connection and is driven from
// the caller's thread, which is how a read can wait a bounded time and a connection attempt can
// end on a stop request or at its deadline. One read is kept outstanding between calls to
// `read`, so a message that arrives between polls is not lost and pings are answered. The TLS
// client context is shared by every connection that trusts the same authorities.
// clang-format off
#include <utility>  // before Boost.Asio: its awaitable.hpp uses std::exchange without it
// clang-format on
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/websocket.h"

namespace morvala {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The defaults fill in what the url leaves out: a bare host becomes port 443 and target "/".
struct Address {
  std::string host;
  std::string port = "443";
  std::string target = "/";
};

// Cuts the url at the first "/" or "?", then cuts a port off the authority. "h:8443/fila?x=1"
// after the scheme gives host "h", port "8443" and target "/fila?x=1". An empty host, or a colon
// with nothing after it, gives nullopt.
std::optional<Address> parse_wss(std::string_view url) {
  constexpr std::string_view kScheme = "wss://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  Address address;
  const auto slash = url.find_first_of("/?");
  std::string_view authority = url.substr(0, slash);
  if (slash != std::string_view::npos) {
    address.target = std::string(url.substr(slash));
    // A request target has to begin with a slash, so "h?x=1" yields "/?x=1".
    if (address.target.front() == '?') address.target.insert(0, "/");
  }
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    address.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || address.port.empty()) return std::nullopt;
  address.host = std::string(authority);
  return address;
}

// The client context for `trust`, made once per process: loading the system's authorities into a
// context takes several milliseconds and about a megabyte, which a follower would otherwise pay
// at every reconnection and hold for as long as it is connected. Never freed, so a connection
// still closing while the process ends never outlives its context.
std::shared_ptr<ssl::context> client_context(const TlsTrust& trust) {
  static std::mutex mutex;
  static auto* contexts = new std::map<std::string, std::shared_ptr<ssl::context>>;
  std::lock_guard lock(mutex);
  auto& context = (*contexts)[trust.extra_ca_pem];
  if (!context) {
    context = std::make_shared<ssl::context>(ssl::context::tls_client);
    apply_tls_trust(context->native_handle(), trust);
    // An idle connection gives its record buffers back (about 34 KiB): a follower's connection
    // is idle nearly all the time.
    SSL_CTX_set_mode(context->native_handle(), SSL_MODE_RELEASE_BUFFERS);
  }
  return context;
}

// Refuses control bytes, line breaks among them, since a CR LF inside a value would start a header
// of its own in the handshake request. An empty value passes.
bool usable_header_value(std::string_view value) {
  for (const char c : value) {
    // Where char is signed, the UTF-8 byte 0xC3 would compare as negative and fall under 0x20; the
    // cast keeps accented text usable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

class BeastWebSocket final : public WebSocket {
 public:
  explicit BeastWebSocket(const TlsTrust& trust) : tls_(client_context(trust)) {
    ws_.emplace(io_, *tls_);
    ws_->read_message_max(kWebSocketMessageMax);
  }

  // Every step, from the name's resolution to the end of the upgrade, within one deadline.
  std::expected<void, std::string> open(const Address& address, const HttpHeaders& headers,
                                        const std::optional<ProxyAddress>& proxy,
                                        std::stop_token stop, const WebSocketClock& now) {
    const Limit limit{stop, now, now() + kWebSocketOpenLimit};
    beast::error_code error;
    bool done = false;

    // The lookup runs on a context of its own: the helper thread Asio starts for the system's
    // blocking lookup then ends with it, instead of living as long as the connection. One that
    // is still looking when the attempt ends is let go on a thread of its own, which waits for
    // the system's answer.
    struct Lookup {
      net::io_context io;
      tcp::resolver resolver{io};
    };
    auto lookup = std::make_shared<Lookup>();
    tcp::resolver::results_type endpoints;
    lookup->resolver.async_resolve(proxy ? proxy->host : address.host,
                                   proxy ? proxy->port : address.port,
                                   [&](beast::error_code ec, tcp::resolver::results_type found) {
                                     error = ec, endpoints = std::move(found), done = true;
                                   });
    if (!drive(lookup->io, done, limit)) {
      lookup->resolver.cancel();
      std::thread([lookup = std::move(lookup)] {}).detach();
      return ended(limit, "nome");
    }
    lookup.reset();
    if (error) return std::unexpected("nome não resolvido: " + error.message());

    done = false;
    beast::get_lowest_layer(*ws_).async_connect(
        endpoints, [&](beast::error_code ec, const tcp::endpoint&) { error = ec, done = true; });
    if (!drive(io_, done, limit)) return ended(limit, "conexão");
    if (error) return std::unexpected("conexão recusada: " + error.message());
    if (proxy) {
      if (auto tunnel = open_tunnel(address, *proxy, limit); !tunnel) return tunnel;
    }

    auto& tls_stream = ws_->next_layer();
    if (!SSL_set_tlsext_host_name(tls_stream.native_handle(), address.host.c_str())) {
      return std::unexpected(std::string("nome do servidor inválido para TLS"));
    }
    tls_stream.set_verify_mode(ssl::verify_peer);
    tls_stream.set_verify_callback(ssl::host_name_verification(address.host));
    done = false;
    tls_stream.async_handshake(ssl::stream_base::client,
                               [&](beast::error_code ec) { error = ec, done = true; });
    if (!drive(io_, done, limit)) return ended(limit, "TLS");
    if (error) return std::unexpected("TLS: " + error.message());

    ws_->set_option(websocket::stream_base::decorator([&headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    const std::string host =
        address.port == "443" ? address.host : address.host + ":" + address.port;
    websocket::response_type response;
    done = false;
    ws_->async_handshake(response, host, address.target,
                         [&](beast::error_code ec) { error = ec, done = true; });
    if (!drive(io_, done, limit)) return ended(limit, "handshake");
    if (error) {
      if (response.result_int() != 0 && response.result_int() != 101) {
        return std::unexpected("o servidor recusou a conexão (" +
                               std::to_string(response.result_int()) + ")");
      }
      return std::unexpected("handshake: " + error.message());
    }
    open_ = true;
    return {};
  }

  WebSocketMessage read(milliseconds wait, std::stop_token stop) override {
    if (!open_) return {WebSocketMessage::Kind::error, "conexão encerrada"};
    if (!reading_) {
      reading_ = true;
      read_done_ = false;
      ws_->async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        read_error_ = ec;
        read_done_ = true;
      });
    }
    if (wait.count() <= 0) {
      if (io_.stopped()) io_.restart();
      io_.poll();
    } else {
      run_until(read_done_, steady_clock::now() + wait, stop);
    }
    if (!read_done_) return {};
    reading_ = false;
    if (read_error_) {
      open_ = false;
      if (read_error_ == websocket::error::closed) return {WebSocketMessage::Kind::closed, {}};
      return {WebSocketMessage::Kind::error, read_error_.message()};
    }
    WebSocketMessage message;
    message.kind = ws_->got_text() ? WebSocketMessage::Kind::text : WebSocketMessage::Kind::binary;
    message.data = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    return message;
  }

  std::expected<void, std::string> send_text(std::string_view text) override {
    if (!open_) return std::unexpected(std::string("conexão encerrada"));
    ws_->text(true);
    beast::error_code error;
    bool done = false;
    ws_->async_write(net::buffer(text.data(), text.size()),
                     [&](beast::error_code ec, std::size_t) { error = ec, done = true; });
    if (!run_until(done, steady_clock::now() + kWriteLimit)) {
      open_ = false;
      return std::unexpected(std::string("tempo esgotado ao enviar"));
    }
    if (error) {
      open_ = false;
      return std::unexpected(error.message());
    }
    return {};
  }

  void close() override {
    if (!open_) return;
    open_ = false;
    bool done = false;
    ws_->async_close(websocket::close_reason{}, [&](beast::error_code) { done = true; });
    run_until(done, steady_clock::now() + kCloseLimit);
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
  }

 private:
  static constexpr milliseconds kWriteLimit{10000};
  static constexpr milliseconds kCloseLimit{500};
  // The longest a wait of the opening runs between two looks at the stop request and the clock.
  static constexpr milliseconds kSlice{100};

  // What ends the opening besides its steps: the stop request and the deadline on `now`.
  struct Limit {
    const std::stop_token& stop;
    const WebSocketClock& now;
    steady_clock::time_point deadline;
  };

  // A step that did not finish: stopped, or out of time in `step`.
  static std::unexpected<std::string> ended(const Limit& limit, std::string_view step) {
    if (limit.stop.stop_requested()) return std::unexpected(std::string("interrompido"));
    return std::unexpected(
        "sem resposta em " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(kWebSocketOpenLimit).count()) +
        " s (" + std::string(step) + ")");
  }

  // Asks the proxy for a tunnel to the site ("CONNECT host:port"), with the proxy's credentials
  // when its address carries them; TLS then runs inside the tunnel.
  std::expected<void, std::string> open_tunnel(const Address& address, const ProxyAddress& proxy,
                                               const Limit& limit) {
    namespace http = beast::http;
    const std::string target = address.host + ":" + address.port;
    http::request<http::empty_body> request(http::verb::connect, target, 11);
    request.set(http::field::host, target);
    if (!proxy.user.empty() || !proxy.password.empty()) {
      const std::string credentials = proxy.user + ":" + proxy.password;
      std::string encoded(beast::detail::base64::encoded_size(credentials.size()), '\0');
      encoded.resize(
          beast::detail::base64::encode(encoded.data(), credentials.data(), credentials.size()));
      request.set(http::field::proxy_authorization, "Basic " + encoded);
    }
    auto& socket = beast::get_lowest_layer(*ws_);
    beast::error_code error;
    bool done = false;
    http::async_write(socket, request,
                      [&](beast::error_code ec, std::size_t) { error = ec, done = true; });
    if (!drive(io_, done, limit)) return ended(limit, "proxy");
    if (error) return std::unexpected("proxy: " + error.message());

    // The answer's head only: a tunnel's answer has no body, a refusal's body is not needed.
    http::response_parser<http::empty_body> parser;
    parser.skip(true);
    beast::flat_buffer buffer;
    done = false;
    http::async_read_header(socket, buffer, parser,
                            [&](beast::error_code ec, std::size_t) { error = ec, done = true; });
    if (!drive(io_, done, limit)) return ended(limit, "proxy");
    if (error) return std::unexpected("proxy: " + error.message());
    const unsigned status = parser.get().result_int();
    if (status == 407) return std::unexpected(std::string(kProxyAskedPassword));
    if (status / 100 != 2) {
      return std::unexpected("o proxy recusou a conexão (" + std::to_string(status) + ")");
    }
    return {};
  }

  // Runs handlers until `done`, the deadline or the stop request; false unless `done`. The stop
  // request stops the context, which ends a wait at once; it is looked at again after each
  // restart, which would otherwise undo a stop that came just before it.
  bool run_until(const bool& done, steady_clock::time_point deadline, std::stop_token stop = {}) {
    std::stop_callback wake(stop, [this] { io_.stop(); });
    while (!done) {
      if (steady_clock::now() >= deadline) return false;
      if (io_.stopped()) io_.restart();
      if (stop.stop_requested()) return false;
      io_.run_one_until(deadline);
    }
    return true;
  }

  // Runs the handlers of `io` until `done`, the stop request or the limit's deadline on its
  // clock, looking at both at least every kSlice; false unless `done`.
  static bool drive(net::io_context& io, const bool& done, const Limit& limit) {
    while (!done) {
      if (limit.stop.stop_requested()) return false;
      const auto now = limit.now();
      if (now >= limit.deadline) return false;
      if (io.stopped()) io.restart();
      io.run_one_for(std::min<steady_clock::duration>(kSlice, limit.deadline - now));
    }
    return true;
  }

  net::io_context io_;
  std::shared_ptr<ssl::context> tls_;
  std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws_;
  beast::flat_buffer buffer_;
  bool open_ = false;
  // True from the start of a read until `read` has collected its result; `read_done_` turns true
  // in between, when the handler has run.
  bool reading_ = false;
  bool read_done_ = false;
  beast::error_code read_error_;
};

}  // namespace

std::expected<std::unique_ptr<WebSocket>, std::string> connect_websocket(
    const std::string& url, const HttpHeaders& headers, const TlsTrust& trust, std::stop_token stop,
    const ProxyRule& proxy, const WebSocketClock& now) {
  const auto address = parse_wss(url);
  if (!address) return std::unexpected("endereço inválido: " + url);
  std::optional<ProxyAddress> through;
  if (const auto chosen = proxy ? proxy(url) : std::nullopt) {
    if (chosen->invalid) return std::unexpected(std::string(kProxyInvalid));
    through = chosen->address;
    if (through->scheme != "http") {
      return std::unexpected("o canal ao vivo não passa por um proxy " + through->scheme);
    }
  }
  for (const auto& [name, value] : headers) {
    if (!usable_header_value(name) || !usable_header_value(value)) {
      return std::unexpected(std::string("cabeçalho inválido: ") + name);
    }
  }
  const WebSocketClock clock = now ? now : WebSocketClock([] { return steady_clock::now(); });
  auto socket = std::make_unique<BeastWebSocket>(trust);
  if (auto opened = socket->open(*address, headers, through, stop, clock); !opened) {
    return std::unexpected(opened.error());
  }
  return socket;
}

}  // namespace morvala
