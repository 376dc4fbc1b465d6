#pragma once
// RawConnection: a plain TCP connection to 127.0.0.1 that a test holds open and writes to at its
// own pace, to play an idle or dribbling client against a loopback listener.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // ahead of Asio in the source, which needs std::exchange

namespace morvala::test {

class RawConnection {
 public:
  // Connects at once; `connected()` says whether it worked.
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const;
  // Writes every byte; false when the peer is gone.
  bool send(std::string_view bytes);
  // True while the peer has neither closed nor reset the connection (looks without waiting).
  bool open();
  // Every byte received until the peer closed or reset the connection; nothing when `limit`
  // passed first.
  std::optional<std::string> read_until_closed(
      std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvala::test
