// The plain TCP exchange over Winsock. The socket is non-blocking; every wait is a
// WSAWaitForMultipleEvents on the socket's network event and, when the caller can be stopped, on
// an event that a stop callback sets, so a stop ends a wait at once instead of after its limit.
#include <windows.h>
#include <winsock2.h>

#include <cstring>
#include <optional>
#include <utility>

#include "platform/tcp_exchange.h"
#include "platform/windows_text.h"
#include "platform/winsock.h"

namespace morvala {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Closes the socket on every return path; INVALID_SOCKET marks that there is nothing to close.
struct SocketCloser {
  SOCKET socket;
  ~SocketCloser() {
    if (socket != INVALID_SOCKET) closesocket(socket);
  }
};

// The same for an event. WSA_INVALID_EVENT also stands for a caller that cannot be stopped.
struct EventCloser {
  WSAEVENT event;
  ~EventCloser() {
    if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
  }
};

enum class Wait { ready, timed_out, stopped, failed };

// Waits until `network` (selected for the wanted events) is signalled, `stop_event` is set or
// `limit` passes (none: no limit).
Wait wait_for(WSAEVENT network, WSAEVENT stop_event, std::optional<milliseconds> limit,
              const std::stop_token& stop) {
  const auto deadline = limit ? std::optional(steady_clock::now() + *limit) : std::nullopt;
  // Asked before the limit is looked at, so a stop is reported as such even when the limit is
  // zero.
  if (stop.stop_requested()) return Wait::stopped;
  DWORD timeout = WSA_INFINITE;
  if (deadline) {
    const auto left = std::chrono::ceil<milliseconds>(*deadline - steady_clock::now()).count();
    if (left <= 0) return Wait::timed_out;
    timeout = static_cast<DWORD>(left);
  }
  const WSAEVENT events[2] = {network, stop_event};
  // Without a stop event the second slot holds an invalid handle, so the count keeps it out of the
  // wait.
  const DWORD count = stop_event != WSA_INVALID_EVENT ? 2 : 1;
  const DWORD which = WSAWaitForMultipleEvents(count, events, FALSE, timeout, FALSE);
  if (which == WSA_WAIT_TIMEOUT) return Wait::timed_out;
  if (which == WSA_WAIT_EVENT_0 + 1) return Wait::stopped;
  // When both events are set the lowest index is returned, which is the network's, so the token is
  // asked again to let a stop win.
  if (which == WSA_WAIT_EVENT_0) return stop.stop_requested() ? Wait::stopped : Wait::ready;
  return Wait::failed;
}

std::string wait_text(Wait wait, std::string_view step) {
  switch (wait) {
    case Wait::timed_out:
      return "tempo esgotado ao " + std::string(step);
    case Wait::stopped:
      return "interrompido";
    default:
      // The error is the calling thread's last one, so the text must be taken before another
      // Winsock call replaces it.
      return windows::error_text(static_cast<std::uint32_t>(WSAGetLastError()));
  }
}

std::string socket_error() {
  return windows::error_text(static_cast<std::uint32_t>(WSAGetLastError()));
}

}  // namespace

std::expected<std::string, std::string> tcp_exchange(const Ipv4Endpoint& to,
                                                     std::string_view request,
                                                     std::size_t read_size,
                                                     TcpExchangeLimits limits,
                                                     std::stop_token stop) {
  // Comes first because the socket and event calls below need Winsock to be started.
  if (!windows::winsock_ready()) return std::unexpected(std::string("Winsock indisponível"));
  // WSACreateEvent makes a manual-reset event and nothing here resets it, so once a stop has set
  // it, later waits see it as well.
  const EventCloser stop_event{stop.stop_possible() ? WSACreateEvent() : WSA_INVALID_EVENT};
  if (stop.stop_possible() && stop_event.event == WSA_INVALID_EVENT) {
    return std::unexpected(socket_error());
  }
  const auto signal = [event = stop_event.event] { WSASetEvent(event); };
  // Declared after `stop_event` so that it is destroyed first: its destructor waits for a running
  // callback, which must not set a closed event.
  std::optional<std::stop_callback<decltype(signal)>> on_stop;
  if (stop_event.event != WSA_INVALID_EVENT) on_stop.emplace(stop, signal);

  const SocketCloser socket{
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)};
  if (socket.socket == INVALID_SOCKET) return std::unexpected(socket_error());
  const EventCloser network{WSACreateEvent()};
  if (network.event == WSA_INVALID_EVENT) return std::unexpected(socket_error());
  // WSAEventSelect also makes the socket non-blocking.
  if (WSAEventSelect(socket.socket, network.event, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE) !=
      0) {
    return std::unexpected(socket_error());
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(to.port);
  std::memcpy(&address.sin_addr.s_addr, to.address.data(), 4);
  if (connect(socket.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The usual result on a non-blocking socket: the connection is still being set up.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(socket_error());
    const Wait wait = wait_for(network.event, stop_event.event, limits.connect, stop);
    if (wait != Wait::ready) return std::unexpected(wait_text(wait, "conectar"));
    WSANETWORKEVENTS happened{};
    // Besides fetching the records this resets the event, which would otherwise stay signalled and
    // make later waits return at once.
    if (WSAEnumNetworkEvents(socket.socket, network.event, &happened) != 0) {
      return std::unexpected(socket_error());
    }
    // A failed connection is reported in this record's error slot, not through WSAGetLastError.
    if ((happened.lNetworkEvents & FD_CONNECT) && happened.iErrorCode[FD_CONNECT_BIT] != 0) {
      return std::unexpected(
          windows::error_text(static_cast<std::uint32_t>(happened.iErrorCode[FD_CONNECT_BIT])));
    }
  }

  while (!request.empty()) {
    // `send` takes an int length, so each call offers at most 1073741824 bytes and a longer
    // request goes out in several rounds.
    const int size = static_cast<int>(std::min<std::size_t>(request.size(), 1u << 30));
    const int sent = send(socket.socket, request.data(), size, 0);
    if (sent >= 0) {
      request.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(socket_error());
    // FD_WRITE is signalled once the socket has buffer room again after a send that would have
    // blocked. With no limit, only that, another network event, a stop or a failure ends the wait.
    const Wait wait = wait_for(network.event, stop_event.event, std::nullopt, stop);
    if (wait != Wait::ready) return std::unexpected(wait_text(wait, "enviar"));
    WSANETWORKEVENTS happened{};
    // Called for the reset alone; the next `send` shows whether there is room or an error.
    WSAEnumNetworkEvents(socket.socket, network.event, &happened);
  }

  // One read: it may wait at most the read limit in all, however often the wait wakes early.
  std::string answer(read_size, '\0');
  const auto deadline = steady_clock::now() + limits.read;
  for (;;) {
    // Tried before any wait, because an enumeration above may already have consumed the FD_READ of
    // an answer that came early; waiting first could then last the whole limit. Data already there
    // is thus returned even with a read limit of zero.
    const int got = recv(socket.socket, answer.data(), static_cast<int>(answer.size()), 0);
    // Zero means the peer closed its side, which gives an empty answer.
    if (got >= 0) {
      answer.resize(static_cast<std::size_t>(got));
      return answer;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(socket_error());
    // Rounded down, so less than a millisecond left counts as timed out.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds(0)) return std::unexpected(wait_text(Wait::timed_out, "ler"));
    const Wait wait = wait_for(network.event, stop_event.event, left, stop);
    if (wait != Wait::ready) return std::unexpected(wait_text(wait, "ler"));
    WSANETWORKEVENTS happened{};
    // Resets the event before the next `recv`, which makes Winsock signal FD_READ again for data
    // arriving later.
    WSAEnumNetworkEvents(socket.socket, network.event, &happened);
  }
}

}  // namespace morvala
