#pragma once
// What the client and game searches read from the machine, handed in so tests can give their own.
//
// The launcher fills it from its configuration, its data folder and the platform (the process
// environment, the system registry, its own executable path, the system's fixed folders); tests
// build one over temporary folders and an in-memory registry.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/system_folders.h"

namespace morvala::jogo {

// The client's names from the configuration (`cliente.*`).
struct NomesDoCliente {
  std::string pasta;    // a fixed client folder; empty: search the usual places
  std::string loader;   // the loader's file name
  std::string dll;      // the client library's file name
  std::string esquema;  // the client's URI scheme
};

struct Ambiente {
  NomesDoCliente cliente;
  std::filesystem::path
      data_folder;  // the launcher data folder; the default client folder is in it
  Environment env;  // SystemRoot, PROGRAMDATA, LOCALAPPDATA
  Registry registry;
  std::optional<std::filesystem::path> executavel;  // the running launcher's own file
  SystemFolders sistema;
  std::string pagina_de_download;  // the host named where the not-found message sends the player
};

}  // namespace morvala::jogo
