/*
 * Translates between the webview's message texts and the bridge core's JSON, keeping no state
 * between calls. Incoming calls are cut down to an id and the known members; answers and events
 * leave as single JSON objects.
 */
#include "shell/web_messages.h"

namespace morvala {

std::optional<WebCall> decode_web_call(std::string_view text) {
  auto message = parse_json(text);
  if (!message || !message->is_object()) return std::nullopt;
  const auto id = message->find("id");
  if (id == message->end() || !id->is_number_unsigned()) return std::nullopt;
  WebCall call{.id = id->get<std::uint64_t>(), .request = json::object()};
  // Values are copied unchecked, so {"cmd": 5} goes through and dispatch_call can reject it with
  // an answer that carries its id.
  for (const char* member : {"cmd", "args", "copiar"}) {
    if (message->contains(member)) call.request[member] = (*message)[member];
  }
  return call;
}

std::string encode_web_answer(std::uint64_t id, const json& answer) {
  json message = {{"resposta", id}};
  for (const auto& [name, value] : answer.items()) message[name] = value;
  return dump_json(message);
}

std::string encode_web_event(const std::string& event, const json& payload) {
  return dump_json(json{{"evento", event}, {"dados", payload}});
}

bool page_navigation_allowed(std::string_view uri) { return uri.starts_with(kPageOrigin); }

std::string page_response_headers(const PageResponse& page) {
  return "Content-Type: " + page.mime + "\r\nContent-Security-Policy: " + page.content_policy +
         "\r\nX-Content-Type-Options: nosniff";
}

}  // namespace morvala
