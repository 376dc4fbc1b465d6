// The launcher without a window: commands in and answers out as JSON lines (tests, diagnostics).
#include <cstdio>

#include "config/app_config.h"
#include "lib/commands.h"
#include "shell/headless_shell.h"
#include "shell/update_settings.h"

namespace morvala {
// Extra certificate authorities this executable trusts (empty unless the build names some).
extern const std::string_view kExtraTrust;
}  // namespace morvala

int main() {
  using namespace morvala;
  const auto& config = embedded_app_config();
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().c_str());
    return 1;
  }
  return run_headless_shell(ContextSettings{.config = *config,
                                            .trust = TlsTrust{std::string(kExtraTrust)},
                                            .update = built_update_settings()},
                            command_table(), stdin, stdout);
}
