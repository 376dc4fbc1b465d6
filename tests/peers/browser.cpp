/*
 * Makes single HTTP requests to loopback and returns each answer as a Page. Plain http goes
 * through raw_exchange(), which moves bytes without interpreting them, and then
 * parse_raw_answer(), so a test can also use those two alone to send malformed requests. An https
 * request is built and parsed by Beast over a connection that trusts the test CA. A failed
 * connection gives an empty result on the plain path, while on the TLS path errors throw.
 */
#include "browser.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <stdexcept>

#include "test_server.h"

namespace morvala::test {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

std::optional<std::string> Page::header(std::string_view name) const {
  // Names compare without regard to case, and the first match wins when a header is repeated.
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, beast::string_view(name.data(), name.size()))) return value;
  }
  return std::nullopt;
}

std::string raw_exchange(std::uint16_t port, const std::string& raw,
                         std::chrono::milliseconds timeout) {
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.expires_after(timeout);
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  // parse_raw_answer() turns this empty string into a Page with status 0 and no headers.
  if (ec) return {};
  net::write(stream, net::buffer(raw), ec);
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);  // the request is complete
  std::string received;
  char chunk[4096];
  for (;;) {
    const std::size_t n = stream.read_some(net::buffer(chunk), ec);
    // Appended before the error is looked at, so bytes delivered together with an error are kept.
    received.append(chunk, n);
    if (ec) break;
  }
  return received;
}

Page parse_raw_answer(const std::string& raw) {
  Page page;
  // Without a blank line the whole text counts as the head and the body stays empty.
  const auto head_end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, head_end);
  page.body = head_end == std::string::npos ? std::string() : raw.substr(head_end + 4);
  std::size_t line_start = 0;
  bool first = true;
  while (line_start <= head.size()) {
    auto line_end = head.find("\r\n", line_start);
    if (line_end == std::string::npos) line_end = head.size();
    const std::string line = head.substr(line_start, line_end - line_start);
    if (first) {
      const auto space = line.find(' ');
      // In "HTTP/1.1 200 OK" the number starts after the first space and atoi stops at the next
      // one, giving 200.
      if (space != std::string::npos) page.status = std::atoi(line.c_str() + space + 1);
      first = false;
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // A value made only of spaces finds no other character, and the erase then empties it.
      value.erase(0, value.find_first_not_of(' '));
      page.headers.emplace_back(line.substr(0, colon), value);
    }
    // For the last line this goes past the head's size, which ends the loop.
    line_start = line_end + 2;
  }
  return page;
}

Page browser_get(const std::string& url) {
  const bool tls = url.starts_with("https://");
  if (!tls && !url.starts_with("http://")) throw std::invalid_argument("not an http URL: " + url);
  const std::string rest = url.substr(tls ? 8 : 7);
  const std::string authority = rest.substr(0, rest.find('/'));
  const std::string target =
      rest.find('/') == std::string::npos ? "/" : rest.substr(rest.find('/'));
  const auto colon = authority.rfind(':');
  const auto port = static_cast<std::uint16_t>(
      std::stoi(colon == std::string::npos ? (tls ? "443" : "80") : authority.substr(colon + 1)));
  const std::string host = authority.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost")
    throw std::invalid_argument("not loopback: " + url);

  // "Connection: close" makes the server end the connection, which is what ends the read loop. The
  // body is kept as received, so a chunked one would still hold its chunk sizes.
  if (!tls) {
    return parse_raw_answer(raw_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: " + authority +
                                                   "\r\nConnection: close\r\n\r\n"));
  }

  net::io_context io;
  ssl::context context(ssl::context::tls_client);
  // No system certificates are loaded, so a server whose chain does not lead to the test CA fails
  // the handshake.
  context.add_certificate_authority(net::buffer(test_ca_pem().data(), test_ca_pem().size()));
  context.set_verify_mode(ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, context);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  stream.handshake(ssl::stream_base::client);
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, authority);
  request.set(http::field::user_agent, "test-browser");
  request.keep_alive(false);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  Page page;
  page.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    page.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  page.body = response.body();
  // The response is complete by now, so an error while closing changes nothing.
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().close(ignored);
  return page;
}

}  // namespace morvala::test
