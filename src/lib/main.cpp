// The launcher's process entry: checks the embedded configuration, then runs the window.
#include "config/app_config.h"
#include "lib/commands.h"
#include "platform/shell/window_shell.h"

int main(int argc, char** argv) {
  using namespace morvala;
  if (const auto& config = embedded_app_config(); !config) {
    show_fatal_error(config.error());
    return 1;
  }
  return run_window_shell(command_table(), argc, argv);
}
