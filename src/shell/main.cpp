// The launcher's process entry: checks the embedded configuration, then runs the window.
#include <cstdio>
#include <cstdlib>

#include "config/app_config.h"
#include "lib/commands.h"
#include "shell/update_settings.h"
#include "shell/window_shell.h"

int main(int argc, char** argv) {
  using namespace morvala;
  const auto& config = embedded_app_config();
  if (!config) {
    show_fatal_error(config.error());
    return 1;
  }
  // The launcher that players run trusts only the system's certificate authorities.
  const int code =
      run_window_shell(ContextSettings{.config = *config, .update = built_update_settings()},
                       command_table(), argc, argv);
  // Threads may still be finishing (an abandoned queue leave at exit): end without unwinding
  // what they use.
  std::fflush(nullptr);
  std::_Exit(code);
}
