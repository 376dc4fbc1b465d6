#pragma once
// A test's stand-in for the player's browser: plain requests to the launcher's loopback sign-in
// listener and HTTPS requests (trusting the test CA) to a TestServer.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvala::test {

struct Page {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

// Sends `raw` to 127.0.0.1:`port` over plain TCP, closes the sending side, and returns every byte
// received until the peer closes (or the time-out passes). Empty when the connection could not
// be made.
std::string raw_exchange(std::uint16_t port, const std::string& raw,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A GET of an http:// or https:// URL on loopback, without following redirects.
Page browser_get(const std::string& url);

// Splits a raw HTTP answer into its status line, headers and body.
Page parse_raw_answer(const std::string& raw);

}  // namespace morvala::test
