#pragma once
// Where the multiplayer client is, and whether it can run on this machine.
//
// The client folder is the first candidate folder that holds the loader file. The candidates are
// the configured folder alone when one is set; otherwise the default folder in the launcher data
// folder, the folder beside the launcher (and the launcher's folder itself), and the folder of
// the program registered for the client's URI scheme. Nothing here writes or reports; only
// `conferir_requisitos` returns a message for the player. Blocking (file system, registry).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jogo/ambiente.h"

namespace morvala::jogo {

// The candidate client folders, in order; never empty.
std::vector<std::filesystem::path> pastas_do_cliente(const Ambiente& ambiente);

// The first candidate folder holding the loader as a regular file.
std::optional<std::filesystem::path> localizar_cliente(const Ambiente& ambiente);

// Succeeds when the client is found and the Visual C++ runtime files are present; otherwise the
// message for the player.
std::expected<void, std::string> conferir_requisitos(const Ambiente& ambiente);

// The program path of a command line registered for a URI scheme: the text between the first
// pair of double quotes when it starts with one, else everything up to and including ".exe"
// (found without case). Nothing when there is no such path.
std::optional<std::string> programa_do_comando(std::string_view comando);

// Microsoft's download of the x64 Visual C++ Redistributable, named in the runtime message.
inline constexpr std::string_view kRedistribuivel =
    "https://aka.ms/vs/17/release/vc_redist.x64.exe";

}  // namespace morvala::jogo
