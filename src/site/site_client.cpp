/*
 * Turns a call to the site into either a parsed JSON value or a CommandError. `request` builds the
 * HTTP request, stopping before any network use when a key is needed and none is stored, then
 * hands the outcome of `fetch` to `map_response`. That function sorts outcomes into no answer, a
 * status below 400 and an error status. The key store links one call to the next: a 401 to an
 * authenticated call erases the key, so the next such call ends in `authorization`.
 */
#include "site/site_client.h"

#include "core/identity.h"
#include "core/url.h"
#include "platform/target_platform.h"

namespace morvala {

namespace {

std::string text_member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells a present but empty text from none, which `text_member` alone cannot: `{"codigo":""}`
// keeps its empty code, while a missing or numeric `codigo` becomes "http".
bool has_text_member(const json& object, const char* name) {
  if (!object.is_object()) return false;
  const auto it = object.find(name);
  return it != object.end() && it->is_string();
}

// An `erro` of only spaces would show the player an empty message: such a body counts as
// having no message, and the status sentence stands in.
bool has_message(const json& object) {
  const std::string text = text_member(object, "erro");
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace

// `host_` is read from the member `base_url_`, since the parameter has been moved from by then;
// this relies on `base_url_` being declared first.
SiteClient::SiteClient(std::string base_url, HttpAgent& agent, KeyStore& keys)
    : base_url_(std::move(base_url)), host_(url_host(base_url_)), agent_(agent), keys_(keys) {}

HttpLimits SiteClient::limits() {
  return HttpLimits{.connect = std::chrono::seconds(8),
                    .between_reads = std::nullopt,
                    .overall = std::chrono::seconds(15)};
}

std::expected<std::string, CommandError> SiteClient::authorization() {
  auto key = keys_.load();
  if (!key) {
    return std::unexpected(
        CommandError{401, "nao_autenticado", "Entre com o Discord pelo launcher."});
  }
  return "Bearer " + *key;
}

std::expected<json, CommandError> SiteClient::request(Method method, std::string_view path,
                                                      const std::optional<json>& body,
                                                      bool authenticated) {
  HttpRequest http;
  http.method = method == Method::post ? "POST" : "GET";
  http.url = base_url_ + std::string(path);
  http.limits = limits();
  http.headers.emplace_back("Accept", "application/json");
  http.headers.emplace_back("User-Agent", launcher_user_agent());
  if (authenticated) {
    auto header = authorization();
    if (!header) return std::unexpected(header.error());
    http.headers.emplace_back("Authorization", std::move(*header));
  }
  if (body) {
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = dump_json(*body);
  } else if (method == Method::post) {
    // A POST without a body still sends an empty object, because zero bytes would not parse as the
    // JSON that the header announces.
    http.headers.emplace_back("Content-Type", "application/json");
    http.body = "{}";
  }
  return map_response(fetch(agent_, http, kMaxAnswer), authenticated);
}

std::expected<json, CommandError> SiteClient::map_response(const HttpOutcome& outcome,
                                                           bool authenticated) {
  // Only the player can mend these: they say so rather than blame the connection.
  if (!outcome && (outcome.error() == kProxyAskedPassword || outcome.error() == kProxyInvalid)) {
    return std::unexpected(CommandError{0, "rede", outcome.error()});
  }
  if (!outcome) {
    return std::unexpected(CommandError{
        0, "rede",
        "Não foi possível falar com o " + host_ + ". Confira a sua internet e tente de novo."});
  }
  const HttpAnswer& answer = *outcome;
  const bool whole = answer.complete && !answer.truncated;
  if (answer.status < 400) {
    // A cut body can still be valid JSON: `123` cut to `12` parses. Completeness is therefore
    // checked before parsing.
    if (whole) {
      if (auto value = parse_json(answer.body)) return std::move(*value);
    }
    return std::unexpected(resposta_ilegivel());
  }

  // Null stands for an unreadable body: neither helper finds a member in it, so the code and the
  // message below both fall back.
  const json body = whole ? parse_json(answer.body).value_or(json()) : json();
  // A 401 to a call sent without the key says nothing about the stored one, which then stays.
  if (authenticated && answer.status == 401) keys_.erase();
  const auto status = static_cast<std::uint16_t>(answer.status);
  return std::unexpected(
      CommandError{status, has_text_member(body, "codigo") ? text_member(body, "codigo") : "http",
                   has_message(body)
                       ? text_member(body, "erro")
                       : "O site respondeu com o erro " + std::to_string(answer.status) + "."});
}

CommandError resposta_ilegivel() {
  return CommandError{
      0, "resposta",
      "O site respondeu algo que o launcher não entendeu. Tente de novo em alguns minutos."};
}

std::string launcher_user_agent() {
  return "MorvalaLauncher-" + std::string(shell_name()) + "/" + std::string(kVersion);
}

}  // namespace morvala
