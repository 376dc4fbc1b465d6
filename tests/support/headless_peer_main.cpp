// A headless launcher for the end-to-end tests and benchmarks: commands in and answers out as JSON
// lines, over a configuration whose addresses name the test's loopback peers on the ports it
// handed over.
#include <cstdio>

#include "lib/commands.h"
#include "peer_settings.h"
#include "shell/headless_shell.h"

int main() {
  using namespace morvala;
  auto settings = test::peer_context_settings();
  if (!settings) {
    std::fprintf(stderr, "%s\n", settings.error().c_str());
    return 1;
  }
  return run_headless_shell(std::move(*settings), command_table(), stdin, stdout);
}
