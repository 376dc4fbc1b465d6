#pragma once
// Fixed places of the operating system that the game search falls back to when the environment
// does not name them.
//
// On Windows: "C:\Windows" when SystemRoot is not set, "C:\ProgramData" when PROGRAMDATA is not
// set, and the drive letters "C:\" to "Z:\". On Linux there are none of these: without the
// variables there is no runtime folder and no Epic Games manifest folder to look at, and there
// are no drive letters.
#include <filesystem>
#include <functional>
#include <optional>

namespace morvala {

struct SystemFolders {
  std::optional<std::filesystem::path> system_root;   // stands in for an unset SystemRoot
  std::optional<std::filesystem::path> program_data;  // stands in for an unset PROGRAMDATA
  // The root folder of a drive letter ('C' to 'Z'), or nothing when the system has no such drive.
  std::function<std::optional<std::filesystem::path>(char letter)> drive;
};

SystemFolders system_folders();

}  // namespace morvala
