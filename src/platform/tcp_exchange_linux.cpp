// The plain TCP exchange on POSIX sockets. The socket is non-blocking and every wait is a poll
// on it and, when the caller can be stopped, on an eventfd that a stop callback signals, so a
// stop ends a wait at once instead of after its limit.
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/tcp_exchange.h"

namespace morvala {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string system_text(int error) { return std::strerror(error); }

// Owns one descriptor and closes it on every return path; a negative value means there is none.
// Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Wait { ready, timed_out, stopped, failed };

// Waits until `fd` has one of `events`, `stop` is signalled or `limit` passes (none: no limit).
Wait wait_for(int fd, short events, int stop_fd, std::optional<milliseconds> limit,
              const std::stop_token& stop) {
  // Fixed once before the loop, so a poll restarted after a signal gets only the time that is
  // left, not the whole limit again.
  const auto deadline = limit ? std::optional(steady_clock::now() + *limit) : std::nullopt;
  for (;;) {
    if (stop.stop_requested()) return Wait::stopped;
    int timeout = -1;
    if (deadline) {
      // Rounded up, so 0.4 ms left becomes a 1 ms poll instead of an early time-out.
      const auto left = std::chrono::ceil<milliseconds>(*deadline - steady_clock::now()).count();
      if (left <= 0) return Wait::timed_out;
      timeout = static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::failed;
    }
    // Looked at before the socket, so a stop wins when both wake the poll.
    if (stop_fd >= 0 && fds[1].revents != 0) return Wait::stopped;
    // POLLERR and POLLHUP also count as ready; the caller's next socket call then reports the
    // actual error.
    if (fds[0].revents != 0) return Wait::ready;
  }
}

std::string wait_text(Wait wait, std::string_view step) {
  switch (wait) {
    case Wait::timed_out:
      return "tempo esgotado ao " + std::string(step);
    case Wait::stopped:
      return "interrompido";
    default:
      // Reads errno as the failed poll left it, so no other system call may come between the wait
      // and this text.
      return system_text(errno);
  }
}

}  // namespace

std::expected<std::string, std::string> tcp_exchange(const Ipv4Endpoint& to,
                                                     std::string_view request,
                                                     std::size_t read_size,
                                                     TcpExchangeLimits limits,
                                                     std::stop_token stop) {
  // A token that can never be stopped gets no eventfd; the -1 makes `wait_for` poll the socket
  // alone.
  Fd stop_fd(stop.stop_possible() ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1);
  if (stop.stop_possible() && stop_fd.get() < 0) return std::unexpected(system_text(errno));
  const auto signal = [fd = stop_fd.get()] {
    // An eventfd takes writes of eight bytes. Nothing reads the count back, so it stays readable
    // and later waits see the stop too.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
  };
  // Declared after `stop_fd` so that it is destroyed first: its destructor waits for a running
  // callback, which must not write to a closed descriptor. If the stop was already requested,
  // emplace runs the callback at once.
  std::optional<std::stop_callback<decltype(signal)>> on_stop;
  if (stop_fd.get() >= 0) on_stop.emplace(stop, signal);

  const Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::unexpected(system_text(errno));

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(to.port);
  // The address bytes are already in network order, so {127, 0, 0, 1} is copied as it stands; only
  // the port needs swapping.
  std::memcpy(&address.sin_addr.s_addr, to.address.data(), 4);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // With either code the connection goes on being set up in the background, so it is waited for
    // rather than started again.
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(system_text(errno));
    const Wait wait = wait_for(socket.get(), POLLOUT, stop_fd.get(), limits.connect, stop);
    if (wait != Wait::ready) return std::unexpected(wait_text(wait, "conectar"));
    // Writable means only that the attempt has finished. SO_ERROR tells how: 0 when connected,
    // otherwise a code such as ECONNREFUSED.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      return std::unexpected(system_text(errno));
    }
    if (error != 0) return std::unexpected(system_text(error));
  }

  while (!request.empty()) {
    // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error here instead of a SIGPIPE
    // that would end the process.
    const ssize_t sent = ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      // The kernel may take only part: 60 bytes accepted out of 100 leave 40 for the next round.
      request.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(system_text(errno));
    const Wait wait = wait_for(socket.get(), POLLOUT, stop_fd.get(), std::nullopt, stop);
    if (wait != Wait::ready) return std::unexpected(wait_text(wait, "enviar"));
  }

  // One read: it may wait at most the read limit in all, however often the poll wakes early.
  std::string answer(read_size, '\0');
  const auto deadline = steady_clock::now() + limits.read;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    // Rounded down, so less than a millisecond left counts as timed out, and a read limit of zero
    // fails without trying to read.
    if (left <= milliseconds(0)) return std::unexpected(wait_text(Wait::timed_out, "ler"));
    const Wait wait = wait_for(socket.get(), POLLIN, stop_fd.get(), left, stop);
    if (wait != Wait::ready) return std::unexpected(wait_text(wait, "ler"));
    const ssize_t got = ::recv(socket.get(), answer.data(), answer.size(), 0);
    // Zero means the peer closed its side, which gives an empty answer and not an error.
    if (got >= 0) {
      answer.resize(static_cast<std::size_t>(got));
      return answer;
    }
    // These three codes mean nothing was read, so the loop waits again for what remains of the
    // limit.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::unexpected(system_text(errno));
    }
  }
}

}  // namespace morvala
