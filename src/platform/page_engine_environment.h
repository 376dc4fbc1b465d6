#pragma once

namespace morvala {

// What the launcher's window gives its page engine through the environment, which WebKitGTK
// hands to every web process it starts. The page's few scripts run without the optimising
// compilers (DFG and FTL), which cost the web process about 4 MiB for scripts that run a few
// times a second at most. The baseline JIT stays: with no JIT at all the engine saves 9 MiB, but
// its style and selector work falls back to slower paths and every frame of the moving scene
// costs about a sixth more. A value the user set is kept. These are the launcher's own
// settings, not the user's: a program the launcher opens for the player (the browser) starts
// without them.
struct EnvironmentSetting {
  const char* name;
  const char* value;
};
inline constexpr EnvironmentSetting kPageEngineEnvironment[] = {{"JSC_useDFGJIT", "false"}};

}  // namespace morvala
