#pragma once
// HttpAgent: blocking HTTP(S) requests for the launcher's modules.
//
// One agent is meant to live for the whole process and serve every thread at once: it keeps
// connections, name lookups and TLS sessions for reuse. TLS is always verified against the
// system's certificate authorities (plus, in test builds only, the authorities embedded at build
// from MORVALA_EXTRA_CA). Redirects are followed. Modules hold an `HttpAgent&`, so tests can
// hand them another agent.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvala {

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

// An answer whose status line arrived. `complete` is false when the body could not be read to
// its end (connection cut, time-out while reading, a decoding failure).
struct HttpAnswer {
  int status = 0;
  std::string body;
  bool complete = true;
};

// The answer, or the reason no answer arrived (resolution, connection, TLS, time-out or a
// connection broken before the status line).
using HttpOutcome = std::expected<HttpAnswer, std::string>;

struct HttpAgentSettings {
  std::chrono::milliseconds connect_timeout{8000};
  std::chrono::milliseconds total_timeout{15000};  // resolution to the last byte of the body
  std::string user_agent;
};

class HttpAgent {
 public:
  virtual ~HttpAgent() = default;
  // Blocking; safe to call from several threads at once.
  virtual HttpOutcome send(const HttpRequest& request) = 0;
};

std::unique_ptr<HttpAgent> make_http_agent(HttpAgentSettings settings);

// The word naming this build's desktop shell, as the site sees it in the User-Agent.
std::string_view shell_name();

}  // namespace morvala
