#pragma once
// Starting a program that outlives the launcher (the self-update's installer).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace morvala {

// Starts `program` directly (no shell in between) with exactly `args`, detached from the
// launcher: a session of its own, no standard streams of the launcher's, nothing waited for.
// Succeeds once the program has been started; the error is the system's description (missing
// file, not executable...). Returns the new process's id.
std::expected<int, std::string> start_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args);

}  // namespace morvala
