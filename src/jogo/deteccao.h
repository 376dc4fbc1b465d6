#pragma once
// Where the game is installed: Steam, Epic Games and the Microsoft Store, probed in that order.
//
// Steam is found through the registry and its library list (`libraryfolders.vdf`) and the game's
// app manifest; Epic Games through the launcher's manifest files under PROGRAMDATA; the Microsoft
// Store through its package registry and the "XboxGames" folders of the drives. Unreadable or
// odd files, keys and folders are passed over silently. Blocking (file system, registry).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jogo/ambiente.h"

namespace morvala::jogo {

// One place the game may be installed.
struct CandidatoJogo {
  std::string origem;                     // "Steam", "Epic Games" or "Xbox / Microsoft Store"
  std::string caminho;                    // the game folder
  std::optional<std::string> executavel;  // the game's executable under it, when found

  friend bool operator==(const CandidatoJogo&, const CandidatoJogo&) = default;
};

inline constexpr std::string_view kExecutavelDoJogo = "HogwartsLegacy.exe";

// Every value of `chave` in a Steam VDF or ACF text, in file order, read line by line (no nesting:
// each line `"chave"  "valor"` anywhere counts; "\\" in a value reads as "\").
std::vector<std::string> ler_vdf(std::string_view text, std::string_view chave);

// The game's executable under `pasta` (Phoenix/Binaries/Win64, then Phoenix/Binaries/WinGDK,
// then the folder itself), when one is a regular file.
std::optional<std::filesystem::path> achar_executavel(const std::filesystem::path& pasta);

// The first candidate, in source order, whose executable was found.
std::optional<CandidatoJogo> detectar_jogo(const Ambiente& ambiente);

}  // namespace morvala::jogo
