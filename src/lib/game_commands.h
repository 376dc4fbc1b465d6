#pragma once
// Bodies of the game commands: `cliente_instalado` (is the multiplayer client there?) and
// `abrir_jogo` (take the entry ticket, prepare the settings, start the loader, hand it to the
// watcher). Both run as blocking jobs.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/command_error.h"
#include "jogo/ambiente.h"
#include "lib/context.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/system_folders.h"

namespace morvala::comandos {

// What the game commands read from the machine besides the context: the system's by default,
// a test's own otherwise.
struct Maquina {
  Registry registry = system_registry();
  std::optional<std::filesystem::path> executavel = own_executable_path();
  SystemFolders pastas = system_folders();
  // The running processes; nothing when no list can be taken.
  std::function<std::optional<std::vector<ProcessEntry>>()> processos = list_processes;
};

// The search inputs from the context's configuration, data folder and environment.
jogo::Ambiente ambiente_do_jogo(const Context& ctx, const Maquina& maquina);

Answer cliente_instalado(Context& ctx, const json& args);
Answer abrir_jogo(Context& ctx, const json& args);

// The same bodies on a given machine.
Answer cliente_instalado_em(Context& ctx, const Maquina& maquina);
Answer abrir_jogo_em(Context& ctx, const Maquina& maquina);

}  // namespace morvala::comandos
