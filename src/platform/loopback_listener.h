#pragma once
// A one-off TCP listener on 127.0.0.1 for the browser sign-in's return address.
//
// The listener is non-blocking: `accept` reports at once whether a connection was waiting.
// Accepted connections are blocking with a read and write time-out. Each object owns its socket
// and closes it when destroyed. Used from one thread at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvala {

class LoopbackConnection {
 public:
  virtual ~LoopbackConnection() = default;
  // Makes reads and writes block, each for at most `timeout`; the error is the system's text.
  virtual std::expected<void, std::string> set_blocking(std::chrono::milliseconds timeout) = 0;
  // Up to `size` bytes; 0 when the peer closed. The error is the system's text (time-out too).
  virtual std::expected<std::size_t, std::string> read(char* buffer, std::size_t size) = 0;
  // Writes everything it can; failures are not reported.
  virtual void write_all(std::string_view bytes) = 0;
};

struct ListenError {
  enum class Stage { bind, setup } stage;  // setup: non-blocking mode or the port lookup
  std::string text;                        // the system's description
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;
  virtual std::uint16_t port() const = 0;
  // A waiting connection, nothing when none waits, or the system's text when accepting failed.
  virtual std::expected<std::unique_ptr<LoopbackConnection>, std::string> accept() = 0;
};

// Binds 127.0.0.1 on a port the system chooses.
std::expected<std::unique_ptr<LoopbackListener>, ListenError> listen_on_loopback();

}  // namespace morvala
