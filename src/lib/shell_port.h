#pragma once
// ShellPort: what the launcher asks of the shell that hosts it (the window or the headless one).
//
// Each shell fills one record of these operations at start; command bodies and the threads they
// start reach the shell only through the context that holds it, and tests fill their own.
// `post` may be called from any thread; the others run on the main thread unless said otherwise.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace morvala {

struct ShellPort {
  // The shell and its web engine with their versions, for the support log ("GTK 3.24.38,
  // WebKitGTK 2.50.1"); empty: the shell's name alone.
  std::string descricao;
  // Runs a task on the main thread. Any thread.
  std::function<void(std::function<void()>)> post;
  // Hands an event to the page's listeners.
  std::function<void(const std::string& event, const json& payload)> deliver_event;
  // Ends the application with this exit code.
  std::function<void(int code)> exit;
  // Hides the launcher window; false when there is no window to hide.
  std::function<bool()> hide_window;
  // Whether the window is visible; nothing when there is no window or the query fails.
  std::function<std::optional<bool>()> window_visible;
  // Whether the window has the focus (shown, not minimised, the active window); nothing when
  // there is no window.
  std::function<std::optional<bool>()> window_focused;
  // Calls the player back to the window: its taskbar button flashes until the window is focused,
  // and the system shows a notification with `titulo` and `texto`. The error is why the
  // notification could not be shown (the flash needs no answer).
  std::function<std::expected<void, std::string>(const std::string& titulo,
                                                 const std::string& texto)>
      request_attention;
  // Opens an address in the system browser; the error is the system's description.
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
  // Puts a text on the system clipboard; false when there is no clipboard or it refused.
  std::function<bool(const std::string& text)> copy_text;
};

}  // namespace morvala
