/*
 * Wraps an HTTP agent so that each request passes through unchanged while its bytes and time are
 * measured, then leaves one line in the support log before the outcome returns to the caller.
 */
#include "registro/request_log.h"

#include <chrono>
#include <cstdint>

namespace morvala {

namespace {

class LoggedAgent final : public HttpAgent {
 public:
  LoggedAgent(std::unique_ptr<HttpAgent> agent, const SupportLog& log, ProxyRule proxy)
      : agent_(std::move(agent)), log_(log), proxy_(std::move(proxy)) {}

  HttpStreamOutcome stream(const HttpRequest& request, const HttpSink& sink) override {
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t received = 0;
    // The copy keeps whatever else the sink holds. The new on_data refers to locals of this call,
    // so the inner agent must not use it after stream returns.
    HttpSink counted = sink;
    counted.on_data = [&](std::string_view piece) {
      // Counted before the sink decides, so a piece it refuses is still in bytes=. Without a sink
      // callback, the answer is counted and goes on.
      received += piece.size();
      return !sink.on_data || sink.on_data(piece);
    };
    HttpStreamOutcome outcome = agent_->stream(request, counted);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::string line = "pedido " + log_word(request.method) + " " + address_for_log(request.url);
    if (outcome) {
      line += " status=" + std::to_string(outcome->head.status);
      line += " bytes=" + std::to_string(received);
      if (request.body) line += " enviados=" + std::to_string(request.body->size());
      // An answer cut short by the sink's own choice gets no mark.
      if (outcome->stopped) line += " interrompido";
      else if (!outcome->complete && !outcome->stopped_by_sink) line += " incompleto";
    } else {
      // log_word quotes a text with spaces, as in falha="timed out", so the line still splits into
      // fields.
      line += outcome.error().stopped ? " interrompido" : " falha=" + log_word(outcome.error().text);
    }
    line += " ms=" + std::to_string(ms);
    if (proxy_) {
      // The rule is asked again here, after ms was taken, so its time is not in the figure.
      if (const auto through = proxy_(request.url)) {
        line += " proxy=" + (through->invalid ? std::string("invalido")
                                              : log_word(proxy_host(through->address)));
      }
    }
    log_.note(line);
    return outcome;
  }

 private:
  std::unique_ptr<HttpAgent> agent_;
  // Held by reference: the log must outlive this agent.
  const SupportLog& log_;
  ProxyRule proxy_;
};

}  // namespace

std::unique_ptr<HttpAgent> with_request_log(std::unique_ptr<HttpAgent> agent,
                                            const SupportLog& log, ProxyRule proxy) {
  return std::make_unique<LoggedAgent>(std::move(agent), log, std::move(proxy));
}

}  // namespace morvala
