// Stand-in for the multiplayer client's loader, for the game tests: records how the launcher
// started it, then stays up until the test tells it to leave.
//
// The record goes to the folder named by the variable MORVALA_LOADER_REGISTRO, as
// "chamada-{pid}.json": {"programa": argv[0], "argumentos": [argv[1], ...], "MafiaHubLaunchURL":
// the variable's value or null, "pasta": the working folder}, written whole (a temporary file,
// then renamed). Then it leaves at once when that folder holds a file "sair-ja"; otherwise it
// waits until a file "sair" appears there, or the folder is gone, and leaves with exit code 0.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const char* folder_text = std::getenv("MORVALA_LOADER_REGISTRO");
  if (!folder_text) return 2;
  const fs::path folder(folder_text);

  morvala::json record{{"programa", argc > 0 ? argv[0] : ""},
                       {"argumentos", morvala::json::array()},
                       {"MafiaHubLaunchURL", nullptr},
                       {"pasta", fs::current_path().string()}};
  for (int i = 1; i < argc; ++i) record["argumentos"].push_back(argv[i]);
  if (const char* link = std::getenv("MafiaHubLaunchURL")) record["MafiaHubLaunchURL"] = link;

  const std::string name = "chamada-" + std::to_string(::getpid()) + ".json";
  std::ofstream(folder / (name + ".tmp")) << morvala::dump_json(record);
  fs::rename(folder / (name + ".tmp"), folder / name);

  if (fs::exists(folder / "sair-ja")) return 0;
  while (fs::exists(folder) && !fs::exists(folder / "sair")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}
