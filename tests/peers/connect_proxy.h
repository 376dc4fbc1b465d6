#pragma once
// ConnectProxy: an HTTP proxy on 127.0.0.1 for tests, in the test's own process, that carries
// `CONNECT host:port` tunnels as a school's or an office's proxy does.
//
// Each request is recorded (the CONNECT target and the request's headers) before it is answered.
// What the proxy does with a tunnel is set by its mode:
//   tunnel       connects to the target, answers 200 and carries bytes both ways until either
//                side closes; with `credentials`, only a request whose Proxy-Authorization is
//                "Basic" of them gets through, the others get 407;
//   refuse       answers 403 and closes;
//   ask_password answers 407 with a Basic challenge and closes;
//   cut          as `tunnel`, then closes both sides once `cut_after` bytes went to the client.
// `upload_rate` (bytes per second, 0: no limit) paces what goes from the client to the target,
// as a slow line does. Any other request than CONNECT answers 405. The destructor closes every
// connection and joins the proxy's thread. Thread-safe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/proxy.h"

namespace morvala::test {

class ConnectProxy {
 public:
  enum class Mode { tunnel, refuse, ask_password, cut };
  struct Options {
    Mode mode = Mode::tunnel;
    std::optional<std::string> credentials{};  // "user:password"
    std::uint64_t cut_after = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t upload_rate = 0;
    std::uint16_t port = 0;  // 0: any free port
  };
  // One request the proxy received.
  struct Request {
    std::string method;
    std::string target;  // "host:port" for CONNECT
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 0;          // what the proxy answered
    std::uint64_t up = 0;    // bytes carried from the client to the target
    std::uint64_t down = 0;  // bytes carried from the target to the client
    std::optional<std::string> header(std::string_view name) const;
  };

  ConnectProxy() : ConnectProxy(Options{}) {}
  explicit ConnectProxy(Options options);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}"
  std::string url() const;
  // Every request so far, in order of arrival.
  std::vector<Request> requests() const;
  // The targets of the tunnels it was asked for, in order.
  std::vector<std::string> targets() const;
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A proxy rule that sends every address through the HTTP proxy at 127.0.0.1:`port` (a
// ConnectProxy's, or a peer standing for one).
inline ProxyRule through_proxy_at(std::uint16_t port) {
  return [port](std::string_view) {
    return std::optional<ProxyChoice>(ProxyChoice{
        .address = {.scheme = "http", .host = "127.0.0.1", .port = std::to_string(port)}});
  };
}

}  // namespace morvala::test
