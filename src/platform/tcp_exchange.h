#pragma once
// One short exchange over a plain TCP connection (no TLS), for the status probe of the game
// server's port: connect within a limit, hand the whole request to the connection, then read
// once, waiting at most a limit for that read. Nothing else is sent or read; the connection is
// closed before the call returns. A stop request ends any step at once. Blocking; safe to call
// from several threads at once.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

namespace morvala {

struct Ipv4Endpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;
};

struct TcpExchangeLimits {
  std::chrono::milliseconds connect;  // to have the connection established
  std::chrono::milliseconds read;     // for the one read to return; the write has no limit
};

// The bytes of the single read (at most `read_size`; empty when the peer closed without sending
// anything), or the reason there are none: the system's text, a time-out or a stop.
std::expected<std::string, std::string> tcp_exchange(const Ipv4Endpoint& to,
                                                     std::string_view request,
                                                     std::size_t read_size,
                                                     TcpExchangeLimits limits,
                                                     std::stop_token stop = {});

}  // namespace morvala
