#pragma once
// The browser sign-in: the enrolment site's authorisation page opens in the system browser, the
// browser comes back to a one-off listener on 127.0.0.1 with a one-time code, and the code is
// exchanged at the site for the launcher key, which is then stored.
//
// The exchange is bound to the attempt by a proof key (a random verifier whose SHA-256 is the
// challenge the browser carries) and the return by a random state. One attempt runs on one
// blocking thread and polls: the listener is non-blocking and idle turns sleep 150 ms, so a
// raised cancel flag ends the attempt within about that time while idle.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel_flag.h"
#include "core/command_error.h"
#include "site/site_client.h"

namespace morvala {

struct LoginSettings {
  // Opens an address in the browser; the error is the text for the player.
  std::function<std::expected<void, std::string>(const std::string& url)> open_browser;
  std::chrono::milliseconds deadline{std::chrono::seconds(600)};
  std::chrono::milliseconds poll{150};
  std::chrono::milliseconds read_timeout{std::chrono::seconds(5)};
};

// Runs one sign-in attempt to its end: the key stored, or the error for the page.
std::expected<void, CommandError> entrar_com_discord(SiteClient& site, const CancelFlag& cancel,
                                                     const LoginSettings& settings);

// The PKCE challenge of a verifier: URL-safe base64 of its SHA-256, without padding.
std::string pkce_challenge(std::string_view verifier);

// The name/value pairs of a query text: pieces without "=" skipped, names percent-decoded,
// values with "+" as space and then percent-decoded, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The whole HTTP answer the listener writes to the browser: status line, headers and the small
// HTML page holding `message` (escaped).
std::string login_answer(int status, std::string_view message);

}  // namespace morvala
