#pragma once
// SiteClient: the one way to call the enrolment site.
//
// `request` forms the address from the site's base URL and the path, asks for JSON, signs the
// call with the launcher key when it needs a signed-in player, sends an optional JSON body and
// turns every outcome into the parsed JSON value or a CommandError carrying the site's own code
// and message. `map_response` is that last translation on its own, for requests built elsewhere
// (the crash upload). Blocking; safe to call from several threads at once. No lock is held while
// a request is in flight.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "conta/key_store.h"
#include "core/command_error.h"
#include "core/json.h"
#include "platform/http_agent.h"

namespace morvala {

enum class Method { get, post };

class SiteClient {
 public:
  // `base_url`: https, no trailing "/". The agent and the key store must outlive the client.
  SiteClient(std::string base_url, HttpAgent& agent, KeyStore& keys);

  // The limits of every site request: 8 s to connect, 15 s in all.
  static HttpLimits limits();
  // The most of an answer's body kept: far above any real answer of the site. A longer body is
  // not read on and ends as `resposta_ilegivel` (an error status keeps its status sentence).
  static constexpr std::size_t kMaxAnswer = 4 * 1024 * 1024;

  std::expected<json, CommandError> request(Method method, std::string_view path,
                                            const std::optional<json>& body, bool authenticated);

  std::expected<json, CommandError> map_response(const HttpOutcome& outcome, bool authenticated);

  // The value of the Authorization header for the stored key, or the "nao_autenticado" error.
  std::expected<std::string, CommandError> authorization();

  const std::string& base_url() const { return base_url_; }
  KeyStore& keys() { return keys_; }
  HttpAgent& agent() { return agent_; }

 private:
  std::string base_url_;
  std::string host_;
  HttpAgent& agent_;
  KeyStore& keys_;
};

// The error of a successful answer the launcher cannot read ("resposta", status 0).
CommandError resposta_ilegivel();

// The User-Agent of every request the launcher makes: "MorvalaLauncher-{shell}/{version}".
std::string launcher_user_agent();

}  // namespace morvala
