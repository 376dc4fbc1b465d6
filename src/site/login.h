#pragma once
// The browser sign-in: the enrolment site's authorisation page opens in the system browser, the
// browser comes back to a one-off listener on 127.0.0.1 with a one-time code, and the code is
// exchanged at the site for the launcher key, which is then stored.
//
// The exchange is bound to the attempt by a proof key (a random verifier whose SHA-256 is the
// challenge the browser carries) and the return by a random state. One attempt runs on one
// blocking thread and never blocks on a connection: every turn it takes the connections that
// arrived and reads what each has sent, and only when nothing came in it sleeps 150 ms on the
// clock, a sleep the cancel flag ends at once. Each connection has a few seconds for its whole
// request line and is then dropped, so idle or dribbling connections never hold up the browser's
// callback, and the cancel flag and the 600-second deadline are checked every turn. The browser's
// good callback is answered only once the code has been exchanged and the key stored ("Pronto!"),
// or with a page saying the sign-in did not finish when the exchange failed; a thread of the
// attempt's own holds that answer at most kBrowserAnswerHold, then sends "Pronto!" anyway.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel_flag.h"
#include "core/clock.h"
#include "core/command_error.h"
#include "site/site_client.h"

namespace morvala {

struct LoginSettings {
  // Opens an address in the browser; the error is the text for the player.
  std::function<std::expected<void, std::string>(const std::string& url)> open_browser;
  Clock* clock = &system_clock();  // every sleep and deadline of the attempt
  // Told each secret of the attempt before it leaves the launcher (the verifier, the challenge
  // and the state as they are drawn, the code the browser brings back), so that the support log
  // keeps a site's echo of one out.
  std::function<void(std::string_view secret)> secret;
};

// How long the attempt waits for the browser after opening it.
inline constexpr std::chrono::seconds kLoginDeadline{600};
// The sleep of an idle turn.
inline constexpr std::chrono::milliseconds kLoginPoll{150};
// How long the browser's callback waits for its answer while the code is exchanged; past it the
// "Pronto!" page goes at once, as if the exchange had been done.
inline constexpr std::chrono::seconds kBrowserAnswerHold{10};
// How long one connection has to send its whole request line.
inline constexpr std::chrono::seconds kRequestLineDeadline{5};
// Connections served at once; past that the oldest one is dropped for the newcomer.
inline constexpr std::size_t kMaxOpenConnections = 16;
// The longest request line taken (a browser's callback is a few hundred bytes).
inline constexpr std::size_t kMaxRequestLine = 64 * 1024;

// Runs one sign-in attempt to its end: the key stored, or the error for the page.
std::expected<void, CommandError> entrar_com_discord(SiteClient& site, const CancelFlag& cancel,
                                                     const LoginSettings& settings);

// The PKCE challenge of a verifier: URL-safe base64 of its SHA-256, without padding.
std::string pkce_challenge(std::string_view verifier);

// The name/value pairs of a query text: pieces without "=" skipped, names percent-decoded,
// values with "+" as space and then percent-decoded, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// What the listener does with one request line (bytes up to and including the first line feed,
// valid UTF-8): the status and message of the answer, and whether the attempt keeps waiting, has
// its code, or was cancelled in the browser. `state` is compared in constant time.
struct CallbackAnswer {
  enum class Outcome { wait, code, cancelled };
  int status = 404;
  std::string_view message;
  Outcome outcome = Outcome::wait;
  std::string code;  // with Outcome::code
};
CallbackAnswer answer_request_line(std::string_view line, std::string_view state);

// The whole HTTP answer the listener writes to the browser: status line, headers and the small
// HTML page holding `message` (escaped).
std::string login_answer(int status, std::string_view message);

}  // namespace morvala
