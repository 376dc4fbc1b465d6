/*
 * Sends one HTTPS request per call and blocks the calling thread until the exchange ends. Each
 * call resolves the host, then chains connect, TLS handshake, write and read as nested callbacks
 * on an io_context of its own. The callbacks share one error variable: a step that fails sets it
 * and starts nothing more, so the context runs out of work and the call returns the failure. The
 * response is read whole before the sink sees its head and then its body.
 */
#include "agente_frota.h"

// clang-format off
#include <utility>  // before Boost.Asio: its awaitable.hpp uses std::exchange without it
// clang-format on
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>

namespace morvala::bench {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

class FleetAgent final : public HttpAgent {
 public:
  explicit FleetAgent(std::shared_ptr<ssl::context> tls) : tls_(std::move(tls)) {}

  HttpStreamOutcome stream(const HttpRequest& request, const HttpSink& sink) override {
    // "https://host:port/target"
    std::string_view url = request.url;
    if (!url.starts_with("https://")) return std::unexpected(HttpFailure{.text = "não é https"});
    url.remove_prefix(8);
    const auto slash = url.find('/');
    const std::string authority(url.substr(0, slash));
    const std::string target(slash == std::string_view::npos ? "/" : url.substr(slash));
    const auto colon = authority.rfind(':');
    const std::string host = authority.substr(0, colon);
    const std::string port = colon == std::string::npos ? "443" : authority.substr(colon + 1);

    net::io_context io;
    beast::ssl_stream<beast::tcp_stream> stream(io, *tls_);
    beast::error_code error;
    http::response<http::string_body> response;
    const auto limit = request.limits.overall.value_or(std::chrono::seconds(15));
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(host, port, error);
    if (error) return std::unexpected(HttpFailure{.text = error.message()});
    // Set once and not renewed between steps, so connect, handshake, write and read share this one
    // limit.
    beast::get_lowest_layer(stream).expires_after(limit);
    beast::get_lowest_layer(stream).async_connect(
        endpoints, [&](beast::error_code ec, const tcp::endpoint&) {
          if (ec) return void(error = ec);
          stream.async_handshake(ssl::stream_base::client, [&](beast::error_code ec2) {
            if (ec2) return void(error = ec2);
            // Held by the write's callback, because this handler returns while the write still
            // needs the message.
            auto message = std::make_shared<http::request<http::string_body>>(
                request.method == "POST" ? http::verb::post : http::verb::get, target, 11);
            message->set(http::field::host, authority);
            for (const auto& [name, value] : request.headers) message->set(name, value);
            if (request.body) message->body() = *request.body;
            // Must follow the body, since it derives Content-Length from it.
            message->prepare_payload();
            http::async_write(stream, *message, [&, message](beast::error_code ec3, std::size_t) {
              if (ec3) return void(error = ec3);
              auto buffer = std::make_shared<beast::flat_buffer>();
              http::async_read(stream, *buffer, response,
                               [&, buffer](beast::error_code ec4, std::size_t) { error = ec4; });
            });
          });
        });
    io.run();
    if (error) return std::unexpected(HttpFailure{.text = error.message()});
    // An error status such as 503 is still an outcome; only a failed exchange is returned as
    // unexpected.
    HttpEnd end;
    end.head.status = static_cast<int>(response.result_int());
    for (const auto& field : response) {
      end.head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (sink.on_head && !sink.on_head(end.head)) {
      end.stopped_by_sink = true;
      return end;
    }
    // The body arrives in one piece, and an empty one makes no call.
    if (sink.on_data && !response.body().empty() && !sink.on_data(response.body())) {
      end.stopped_by_sink = true;
    }
    return end;
  }

 private:
  std::shared_ptr<ssl::context> tls_;
};

}  // namespace

std::unique_ptr<HttpAgent> fleet_agent(const TlsTrust& trust) {
  static std::mutex mutex;
  static std::shared_ptr<ssl::context> tls;
  {
    std::lock_guard lock(mutex);
    // Only the first call's trust is loaded; later calls reuse that context whatever trust they
    // pass.
    if (!tls) {
      tls = std::make_shared<ssl::context>(ssl::context::tls_client);
      add_extra_authorities(tls->native_handle(), trust);
      tls->set_verify_mode(ssl::verify_peer);
    }
  }
  return std::make_unique<FleetAgent>(tls);
}

}  // namespace morvala::bench
