/*
 * Implements the loopback listener over Winsock. listen_on_loopback starts from a ready Winsock,
 * binds an exclusive socket, makes it non-blocking and hands it with its port to a Listener, whose
 * accept wraps each waiting connection in a Connection. Each of the two owns its handle through a
 * Socket. "Would block" becomes an empty result when reading or accepting, and other failures
 * carry the system's text.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <optional>
#include <utility>

#include "platform/loopback_listener.h"
#include "platform/windows_text.h"
#include "platform/winsock.h"

namespace morvala {

namespace {

// Winsock keeps its last error per thread and a later call can replace it, so this must directly
// follow the failure.
std::string system_text() {
  return windows::error_text(static_cast<std::uint32_t>(WSAGetLastError()));
}

class Socket {
 public:
  explicit Socket(SOCKET s) : socket_(s) {}
  ~Socket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return socket_; }
  // Leaves INVALID_SOCKET behind, so the destructor does not close a handle that now has another
  // owner.
  SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }

 private:
  SOCKET socket_;
};

class Connection final : public LoopbackConnection {
 public:
  explicit Connection(SOCKET s) : socket_(s) {}

  std::expected<std::optional<std::size_t>, std::string> read(char* buffer,
                                                              std::size_t size) override {
    // recv takes its length as an int, and a larger size could turn negative in the cast. The cap
    // is 1073741824 bytes; a caller with a bigger buffer just gets a shorter read.
    const int wanted = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    const int n = ::recv(socket_.get(), buffer, wanted, 0);
    // 0 means the peer closed its side, which differs from the empty optional for "nothing yet".
    if (n >= 0) return static_cast<std::size_t>(n);
    if (WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
    return std::unexpected(system_text());
  }

  void write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      // The same cap for send's int length; the loop goes on with whatever is left.
      const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
      const int n = ::send(socket_.get(), bytes.data(), piece, 0);
      // An error or a full send buffer ends the write, and the remaining bytes are dropped without
      // a report.
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  Socket socket_;
};

class Listener final : public LoopbackListener {
 public:
  Listener(SOCKET s, std::uint16_t port) : socket_(s), port_(port) {}

  std::uint16_t port() const override { return port_; }

  std::expected<std::unique_ptr<LoopbackConnection>, std::string> accept() override {
    for (;;) {
      const SOCKET s = ::accept(socket_.get(), nullptr, nullptr);
      if (s != INVALID_SOCKET) {
        // An accepted socket inherits the listener's non-blocking mode: reads and writes never
        // wait.
        return std::make_unique<Connection>(s);
      }
      // Kept in a variable because several tests and the final text need the same code.
      const int error = WSAGetLastError();
      // A connection the browser dropped before it was taken is not a failure of the listener.
      if (error == WSAECONNRESET || error == WSAEINTR) continue;
      // A null pointer in a successful result, so callers must test the pointer too.
      if (error == WSAEWOULDBLOCK) return std::unique_ptr<LoopbackConnection>();
      return std::unexpected(windows::error_text(static_cast<std::uint32_t>(error)));
    }
  }

 private:
  Socket socket_;
  std::uint16_t port_;
};

}  // namespace

std::expected<std::unique_ptr<LoopbackListener>, ListenError> listen_on_loopback() {
  using Stage = ListenError::Stage;
  // Has to come before the first socket call, which fails while Winsock is not started.
  if (!windows::winsock_ready()) return std::unexpected(ListenError{Stage::bind, system_text()});
  // Not inheritable, so a started game never holds the sign-in port.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(ListenError{Stage::bind, system_text()});
  // Owns the handle through the early returns below, each of which closes it after its error text
  // is built.
  Socket guard(s);
  // No other process may bind the same port while this one listens.
  const BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port; getsockname below finds out which one it was.
  address.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, SOMAXCONN) != 0) {
    return std::unexpected(ListenError{Stage::bind, system_text()});
  }
  // Any value other than zero turns non-blocking mode on. Accepted sockets inherit it, so this one
  // call covers the connections as well.
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    return std::unexpected(ListenError{Stage::setup, system_text()});
  }
  int length = sizeof address;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(ListenError{Stage::setup, system_text()});
  }
  // Ownership passes from the guard to the Listener here, and the port is turned from network to
  // host byte order.
  return std::make_unique<Listener>(guard.release(), ntohs(address.sin_port));
}

}  // namespace morvala
