#pragma once
#include <filesystem>

namespace morvala {

// The launcher's own data folder (key file, server files, client, downloads): the folder
// "Morvala" inside LOCALAPPDATA when that variable is set, otherwise inside the user's data
// folder (on Linux XDG_DATA_HOME, else ~/.local/share). Never the working directory. Read from
// the environment on every call; the folder may not exist yet.
std::filesystem::path launcher_data_folder();

}  // namespace morvala
