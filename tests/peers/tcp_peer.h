#pragma once
// TcpPeer: a plain TCP server (no TLS) on 127.0.0.1 for tests, in the test's own process: the
// game server's port as the status probe meets it.
//
// Each accepted connection is recorded with every byte received on it, in order. What the peer
// does with a connection is set by its mode:
//   answer  after the client's request head (a blank line, "\r\n\r\n") or the client's end of
//           sending, whichever comes first, sends `answer` and closes (the bytes that still
//           come are recorded until the client closes too);
//   silent  accepts, records and never sends, until the peer is destroyed;
//   close   closes each connection as soon as it is accepted.
// In answer mode the answer can wait: `delay` after the request, and with `held` until the test
// calls release() (answers held so far go then, later ones go at once). The peer listens on
// `port`, or on a free port when it is 0.
// A closed port is a port nobody listens on: unused_port().
// Thread-safe; the destructor closes every connection and joins the peer's thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvala::test {

class TcpPeer {
 public:
  enum class Mode { answer, silent, close };
  struct Options {
    Mode mode = Mode::answer;
    std::string answer{};
    std::uint16_t port = 0;
    std::chrono::milliseconds delay{0};
    bool held = false;
  };
  explicit TcpPeer(Options options);
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  std::uint16_t port() const;
  // The bytes received on each connection, in order of acceptance.
  std::vector<std::string> received() const;
  std::size_t connections() const;
  // Lets held answers go (see `held`).
  void release();
  // As TestServer::wait_for: true once `condition` holds, tested again after every connection
  // and every piece of data received.
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A loopback port that nothing listens on right now (it was bound, then released).
std::uint16_t unused_port();

}  // namespace morvala::test
