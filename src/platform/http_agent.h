#pragma once
// HttpAgent: blocking, streaming HTTP(S) requests for the launcher's modules.
//
// One agent lives for the whole process and serves every thread at once: it keeps connections,
// name lookups and TLS sessions for reuse. TLS is always verified against the system's
// certificate authorities plus the extra ones of its TlsTrust setting. Redirects are followed.
//
// A request carries its own limits (connect, time allowed between two reads, overall; the last
// two may be absent) and a stop token that ends it at once. The answer's status and headers reach
// the sink first, then the body piece by piece as it arrives, so a body of any size streams
// with flat memory; upload progress is reported after every piece of the body handed over.
// Modules hold an `HttpAgent&`, so tests can hand them another agent.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/proxy.h"
#include "platform/tls_trust.h"

namespace morvala {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(8)};
  // The longest time without a byte sent or received once connected; none: no limit.
  std::optional<std::chrono::milliseconds> between_reads;
  // From the start to the last byte of the body; none: no limit.
  std::optional<std::chrono::milliseconds> overall;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;  // sent as given; the agent adds none of its own (no User-Agent either)
  std::optional<std::string> body;  // sent with its length
  HttpLimits limits;
  std::stop_token stop;
  // After each piece of the body handed to the connection: bytes handed over so far, total.
  std::function<void(std::uint64_t sent, std::uint64_t total)> on_upload;
};

// The three numbers of a "Content-Range: bytes N-M/T" answer.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
  bool operator==(const ContentRange&) const = default;
};

// The status line and headers of the final answer (after redirects).
struct HttpHead {
  int status = 0;
  HttpHeaders headers;
  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // Content-Length when announced and valid.
  std::optional<std::uint64_t> content_length() const;
  // The first byte of a "Content-Range: bytes N-M/T" answer, when valid.
  std::optional<std::uint64_t> range_start() const;
  // T of a "Content-Range: bytes N-M/T" (or "bytes */T") answer, when given and valid.
  std::optional<std::uint64_t> range_total() const;
  // The whole "Content-Range: bytes N-M/T", when it has exactly that form.
  std::optional<ContentRange> content_range() const;
};

// Receives an answer as it arrives. `on_head` is called once, before any body piece (also for an
// empty body); `on_data` with each piece. Returning false from either ends the transfer, which
// then reports `stopped_by_sink`. Either may be left empty.
struct HttpSink {
  std::function<bool(const HttpHead&)> on_head;
  std::function<bool(std::string_view piece)> on_data;
};

// How a transfer whose status line arrived ended.
struct HttpEnd {
  HttpHead head;
  bool complete = true;          // the body was read to its end
  bool stopped = false;          // the request's stop token ended it
  bool stopped_by_sink = false;  // the sink asked to end it
  std::string error;             // why the body is not complete
};

// No answer: resolution, connection, TLS, time-out, a stop or a connection broken before the
// status line. `stopped` tells a stop request apart from a failure.
struct HttpFailure {
  std::string text;
  bool stopped = false;
  // The proxy answered 407: `text` is kProxyAskedPassword.
  bool proxy_auth_required = false;
  // The settings name a proxy whose address cannot be read: `text` is kProxyInvalid.
  bool proxy_invalid = false;
};

// What the player reads when the network's proxy wants credentials the launcher does not have.
inline constexpr std::string_view kProxyAskedPassword =
    "O proxy da rede pediu usuário e senha. Configure o usuário e a senha do proxy no sistema e "
    "tente de novo.";

using HttpStreamOutcome = std::expected<HttpEnd, HttpFailure>;

struct HttpAgentSettings {
  TlsTrust trust;
  // The proxy of each request's address (an https address through an HTTP CONNECT tunnel);
  // empty: every request goes direct. A proxy that answers 407 ends the request as a failure
  // with `proxy_auth_required`.
  ProxyRule proxy;
};

class HttpAgent {
 public:
  virtual ~HttpAgent() = default;
  // Blocking; safe to call from several threads at once. The sink is called on this thread.
  virtual HttpStreamOutcome stream(const HttpRequest& request, const HttpSink& sink) = 0;
};

std::unique_ptr<HttpAgent> make_http_agent(HttpAgentSettings settings);

// A whole answer held in memory.
struct HttpAnswer {
  int status = 0;
  HttpHeaders headers;
  std::string body;
  bool complete = true;    // false when the body could not be read to its end
  bool truncated = false;  // the body reached `max_body` and the rest was not read
  std::string error;       // why the body is not complete
};

// The answer, or the reason no answer arrived.
using HttpOutcome = std::expected<HttpAnswer, std::string>;

// Sends `request` and keeps the body in memory, at most `max_body` bytes of it.
HttpOutcome fetch(HttpAgent& agent, const HttpRequest& request,
                  std::size_t max_body = static_cast<std::size_t>(-1));

}  // namespace morvala
