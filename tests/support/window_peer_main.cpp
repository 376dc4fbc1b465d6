// A window launcher for the demo and the end-to-end tests: the launcher's window over a
// configuration whose addresses name loopback peers on the ports handed over, trusting their
// certificate authority besides the system's. With "--automation" a WebDriver session may drive
// the view.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lib/commands.h"
#include "peer_settings.h"
#include "shell/window_shell.h"

int main(int argc, char** argv) {
  using namespace morvala;
  auto settings = test::peer_context_settings();
  if (!settings) {
    show_fatal_error(settings.error());
    return 1;
  }
  WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  const int code = run_window_shell(std::move(*settings), command_table(), argc, argv, options);
  std::fflush(nullptr);
  std::_Exit(code);
}
