/*
 * Holds one loopback TCP connection and keeps its liveness in a flag. A liveness check has to read
 * from the socket, so the bytes it takes are stored and later put in front of what the final read
 * collects.
 */
#include "raw_connection.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

namespace morvala::test {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

struct RawConnection::Impl {
  net::io_context io;
  tcp::socket socket{io};
  bool connected = false;
  std::string received;  // read by `open` before the peer closed
};

RawConnection::RawConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  beast::error_code ec;
  impl_->socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  impl_->connected = !ec;
}

RawConnection::~RawConnection() = default;

bool RawConnection::connected() const { return impl_->connected; }

bool RawConnection::send(std::string_view bytes) {
  beast::error_code ec;
  net::write(impl_->socket, net::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

bool RawConnection::open() {
  if (!impl_->connected) return false;
  beast::error_code ec;
  impl_->socket.non_blocking(true, ec);
  char chunk[4096];
  // Drains what has already arrived. would_block means the peer is silent but still there, while
  // another error, including end of stream, means it is gone.
  for (;;) {
    const std::size_t n = impl_->socket.read_some(net::buffer(chunk), ec);
    impl_->received.append(chunk, n);
    if (ec == net::error::would_block) break;
    if (ec) {
      impl_->connected = false;  // closed or reset
      break;
    }
  }
  // Back to blocking mode, or a later send could fail with would_block when the send buffer is
  // full. This overwrites ec, so the result comes from the flag.
  impl_->socket.non_blocking(false, ec);
  return impl_->connected;
}

std::optional<std::string> RawConnection::read_until_closed(std::chrono::milliseconds limit) {
  beast::tcp_stream stream(std::move(impl_->socket));
  stream.expires_after(limit);
  // Bytes that open() already took off the socket come first, keeping arrival order.
  std::string received = std::move(impl_->received);
  char chunk[4096];
  beast::error_code ec;
  for (;;) {
    const std::size_t n = stream.read_some(net::buffer(chunk), ec);
    received.append(chunk, n);
    if (ec) break;
  }
  impl_->socket = stream.release_socket();
  impl_->connected = false;
  if (ec == beast::error::timeout) return std::nullopt;
  return received;
}

}  // namespace morvala::test
