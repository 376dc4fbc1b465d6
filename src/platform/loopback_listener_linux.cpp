/*
 * Implements the loopback listener over POSIX sockets. listen_on_loopback makes a non-blocking
 * socket, learns its port and hands it to a Listener, whose accept wraps each waiting connection
 * in a Connection. Both keep their descriptor in a Socket, which closes it exactly once. The calls
 * retry when a signal interrupts them and turn "would block" into an empty result, so waiting is
 * left to the caller.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/loopback_listener.h"

namespace morvala {

namespace {

// Reads errno, so it must run right after the failed call, before another one can change it.
std::string system_text() { return std::strerror(errno); }

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  // Leaves -1 behind, so the destructor no longer closes the descriptor the caller has taken over.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

class Connection final : public LoopbackConnection {
 public:
  explicit Connection(int fd) : socket_(fd) {}

  std::expected<std::optional<std::size_t>, std::string> read(char* buffer,
                                                              std::size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(socket_.fd(), buffer, size, MSG_DONTWAIT);
      // 0 means the peer closed its side; "nothing yet" is the empty optional below.
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      if (errno != EINTR) return std::unexpected(system_text());
    }
  }

  void write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      // With MSG_NOSIGNAL, writing to a peer that has gone returns an error instead of raising
      // SIGPIPE, which by default ends the process.
      const ssize_t n =
          ::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      // A full send buffer ends up here too, and the bytes not yet taken are dropped.
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  Socket socket_;
};

class Listener final : public LoopbackListener {
 public:
  Listener(int fd, std::uint16_t port) : socket_(fd), port_(port) {}

  std::uint16_t port() const override { return port_; }

  std::expected<std::unique_ptr<LoopbackConnection>, std::string> accept() override {
    for (;;) {
      // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
      // asked for here.
      const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) return std::make_unique<Connection>(fd);
      // A connection the browser dropped before it was taken is not a failure of the listener.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // A null pointer inside a successful result: callers must test the pointer as well as the
      // result.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unique_ptr<LoopbackConnection>();
      return std::unexpected(system_text());
    }
  }

 private:
  Socket socket_;
  std::uint16_t port_;
};

}  // namespace

std::expected<std::unique_ptr<LoopbackListener>, ListenError> listen_on_loopback() {
  using Stage = ListenError::Stage;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ListenError{Stage::bind, system_text()});
  // Closes the socket on every early return below. The error text is built before that, so close
  // cannot change the errno it reports.
  Socket guard(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(fd, SOMAXCONN) < 0) {
    return std::unexpected(ListenError{Stage::bind, system_text()});
  }
  // The current flags are read first so that setting O_NONBLOCK keeps the others.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return std::unexpected(ListenError{Stage::setup, system_text()});
  }
  socklen_t length = sizeof address;
  // Port 0 let the system choose at bind time; this reads the choice back into address, in network
  // byte order.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    return std::unexpected(ListenError{Stage::setup, system_text()});
  }
  return std::make_unique<Listener>(guard.release(), ntohs(address.sin_port));
}

}  // namespace morvala
