#pragma once
// Bodies of the self-update commands: `verificar_atualizacao` and `instalar_atualizacao`.
#include "core/command_error.h"
#include "lib/context.h"

namespace morvala::comandos {

// The installer's folder, its own in the launcher data folder `dados`: emptied before each
// download, and at start (an installer left there is one that was never started, or has run).
std::filesystem::path installer_folder(const std::filesystem::path& dados);

// Null when the manifest offers nothing newer, else {"versao", "atual"}.
Answer verificar_atualizacao(Context& ctx, const json& args);
// Checks again, downloads, verifies and starts the installer with "--passive", then ends the
// process with code 0 from the main thread; its success is never answered.
Answer instalar_atualizacao(Context& ctx, const json& args);

}  // namespace morvala::comandos
