#pragma once
// The page channel of a webview that carries one JSON text per message in each direction and has
// no reply of its own (WebView2's postMessage / PostWebMessageAsJson). A call carries an id that
// its answer repeats; events travel on the same channel. The GTK shell does not need this: its
// script messages have replies.
//
//   page → launcher   {"id": 7, "cmd": "info", "args": {...}}   or {"id": 8, "copiar": TEXT}
//   launcher → page   {"resposta": 7, "ok": true, "value": ...}   (the bridge core's answer)
//                     {"evento": "fila", "dados": {...}}
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "shell/page_assets.h"

namespace morvala {

struct WebCall {
  std::uint64_t id = 0;
  json request;  // {"cmd", "args"} or {"copiar"}, as the bridge core takes it
};

// A call from the page, or nothing when the text is not a call the page's bridge sends (not JSON,
// deeper than the JSON limit, no whole non-negative id): such a message gets no answer.
std::optional<WebCall> decode_web_call(std::string_view text);

// The message that settles call `id` with the bridge core's encoded answer.
std::string encode_web_answer(std::uint64_t id, const json& answer);

// The message that hands an event to the page's listeners.
std::string encode_web_event(const std::string& event, const json& payload);

// Whether the view may go to `uri`: only addresses of the embedded page. Anything else (a link,
// a script's navigation, a new window) is refused inside the launcher.
bool page_navigation_allowed(std::string_view uri);

// The response headers, CRLF-separated, that go with an embedded file served to the view: its
// type, the page's content policy and no type sniffing.
std::string page_response_headers(const PageResponse& page);

}  // namespace morvala
