#pragma once
#include <span>
#include <string>

#include "lib/commands.h"

namespace morvala {

struct WindowOptions {
  // Let a WebDriver session drive the view (WebKitWebDriver). Only builds compiled with
  // MORVALA_WINDOW_AUTOMATION (the demo and its tests) honour it; the launcher players run
  // ignores it.
  bool automation = false;
};

// Runs the launcher's window: the single-instance guard, the "main" window showing the embedded
// page, the bridge to `table` over a context built from `settings`, and the event loop. Returns
// the exit code when the application ends. A second start hands over to the running instance
// (which shows its window) and returns 0.
int run_window_shell(ContextSettings settings, std::span<const Command> table, int argc,
                     char** argv, WindowOptions options = {});

// Reports a fatal start-up failure: a dialog where a screen exists, and the standard error stream.
void show_fatal_error(const std::string& message);

}  // namespace morvala
