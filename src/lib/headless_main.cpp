// The launcher without a window: commands in and answers out as JSON lines (tests, diagnostics).
#include <cstdio>

#include "config/app_config.h"
#include "lib/commands.h"
#include "platform/shell/headless_shell.h"

int main() {
  using namespace morvala;
  if (const auto& config = embedded_app_config(); !config) {
    std::fprintf(stderr, "%s\n", config.error().c_str());
    return 1;
  }
  return run_headless_shell(command_table(), stdin, stdout);
}
