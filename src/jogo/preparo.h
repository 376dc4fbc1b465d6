#pragma once
// What is written before each game start: the client's settings file and one game setting.
//
// `ArcaneMP_launcher.json` in the client folder gets the client library's name and the game
// folder when they are missing or wrong; every other member the player or the client put there
// stays. The game's `GameUserSettings.ini` loses the frame generation provider line, which the
// multiplayer client does not run with. Every failure is silent: the start goes on. Blocking.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "jogo/ambiente.h"

namespace morvala::jogo {

// The client's settings file, which the launcher rewrites before each start.
inline constexpr std::string_view kConfiguracaoDoCliente = "ArcaneMP_launcher.json";

// Prepares both files; answers the game folder text (the settings file's `game_path` when it
// leads to the game, else the detected folder), or nothing when no game folder is known.
std::optional<std::string> preparar_jogo(const Ambiente& ambiente,
                                         const std::filesystem::path& pasta_do_cliente);

// The settings text without its frame generation provider lines (same line ending, the final line
// ending kept); nothing when it holds no such line.
std::optional<std::string> sem_gerador_de_quadros(std::string_view ini);

// The game settings file under LOCALAPPDATA.
std::filesystem::path arquivo_de_configuracao_do_jogo(const std::filesystem::path& local_app_data);

}  // namespace morvala::jogo
