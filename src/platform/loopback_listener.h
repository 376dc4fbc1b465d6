#pragma once
// A one-off TCP listener on 127.0.0.1 for the browser sign-in's return address.
//
// Nothing here ever blocks: `accept` reports at once whether a connection was waiting, and the
// connections it hands out are non-blocking too, so one thread can serve several of them at once
// (a browser that opens a spare connection or a slow local program never holds up the callback)
// and wait only through its own clock, where it also watches for cancellation. Each object owns
// its socket and closes it when destroyed. Used from one thread at a time.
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
  // The bytes that have arrived, up to `size`: a count (0 when the peer closed), nothing when no
  // byte is waiting yet, or the system's text when reading failed.
  virtual std::expected<std::optional<std::size_t>, std::string> read(char* buffer,
                                                                      std::size_t size) = 0;
  // Writes what the connection takes without waiting; failures are not reported.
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
