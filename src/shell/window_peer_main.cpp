// A window launcher for the demo and the end-to-end tests: the launcher's window over a
// configuration whose addresses name loopback peers, trusting their certificate authority
// besides the system's. With "--automation" a WebDriver session may drive the view.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/app_config.h"
#include "lib/commands.h"
#include "shell/update_settings.h"
#include "shell/window_shell.h"

namespace morvala {
// Extra certificate authorities this executable trusts (the peers' test CA).
extern const std::string_view kExtraTrust;
}  // namespace morvala

int main(int argc, char** argv) {
  using namespace morvala;
  const auto& config = embedded_app_config();
  if (!config) {
    show_fatal_error(config.error());
    return 1;
  }
  WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  const int code = run_window_shell(ContextSettings{.config = *config,
                                                    .trust = TlsTrust{std::string(kExtraTrust)},
                                                    .update = built_update_settings()},
                                    command_table(), argc, argv, options);
  std::fflush(nullptr);
  std::_Exit(code);
}
