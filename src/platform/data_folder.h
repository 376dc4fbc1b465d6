#pragma once
#include <filesystem>

#include "platform/environment.h"

namespace morvala {

// The launcher's own data folder (key file, server files, client, downloads): the folder
// "Morvala" inside LOCALAPPDATA when that variable is set, otherwise inside the user's data
// folder (on Linux XDG_DATA_HOME, else ~/.local/share). Never the working directory. The folder
// may not exist yet. Throws std::runtime_error only when no home folder can be found at all.
std::filesystem::path launcher_data_folder(const Environment& env);

}  // namespace morvala
