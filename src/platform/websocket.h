#pragma once
// A websocket client over TLS, for the enrolment site's live queue channel.
//
// The connection trusts exactly what the HTTP agent trusts (the system's store plus the extra
// authorities of a TlsTrust). Reads wait at most the time given, so the caller can poll the
// channel between other checks; pings are answered while a read is in progress. Used from one
// thread at a time; the object owns its connection and drops it when destroyed.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/http_agent.h"
#include "platform/tls_trust.h"

namespace morvala {

struct WebSocketMessage {
  enum class Kind {
    none,    // nothing arrived in the time given
    text,    // a text message, in `data`
    binary,  // a binary message, in `data`
    closed,  // the peer sent a close frame: the connection is over
    error,   // the connection broke (`data` holds the description): it is over
  } kind = Kind::none;
  std::string data;
};

// The largest message a connection takes: room for a queue state of a megabyte or more with its
// JSON around it, as much as the site's HTTP answers may carry. A longer one fails the connection
// (a close frame with status 1009, then the read's error), so a site cannot make the launcher
// hold unbounded memory.
inline constexpr std::size_t kWebSocketMessageMax = std::size_t{4} << 20;

// The longest a connection may take to open, from the name's resolution to the end of the
// opening handshake (through a proxy's tunnel too): a peer that accepts the connection and then
// stays silent, in the TLS handshake or in the upgrade, costs the caller no more than this.
inline constexpr std::chrono::milliseconds kWebSocketOpenLimit{15000};

// The time source of that limit (empty: the system's monotonic clock); tests pass their clock.
using WebSocketClock = std::function<std::chrono::steady_clock::time_point()>;

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // One whole message, waiting at most `wait` for it (zero: only what has already arrived); a
  // stop request ends the wait at once, with nothing.
  virtual WebSocketMessage read(std::chrono::milliseconds wait, std::stop_token stop = {}) = 0;
  // Sends a text frame and waits until it is written; the error is the description.
  virtual std::expected<void, std::string> send_text(std::string_view text) = 0;
  // Sends a close frame without a status code and waits briefly for it to go out.
  virtual void close() = 0;
};

// Opens "wss://host[:port]/path?query": TCP, TLS (SNI and host name checked), then the opening
// handshake with the standard upgrade headers plus `headers`, all within kWebSocketOpenLimit on
// `now`. A header value holding a control character is refused before any traffic. The stop
// token ends the attempt. The error is a short description (a refused upgrade names the HTTP
// status; a peer that did not answer in time names the step it was in). When `proxy` names an http
// proxy for the address, the connection goes to it and asks for a CONNECT tunnel (with Basic
// credentials when the proxy's address carries them) before TLS; its 407 is kProxyAskedPassword.
// Other proxy schemes are refused.
std::expected<std::unique_ptr<WebSocket>, std::string> connect_websocket(
    const std::string& url, const HttpHeaders& headers, const TlsTrust& trust,
    std::stop_token stop = {}, const ProxyRule& proxy = {}, const WebSocketClock& now = {});

}  // namespace morvala
