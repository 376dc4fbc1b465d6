#pragma once
// `trocar_pastas`: puts the unpacked client in place of the installed one.
//
// The installed folder C moves aside to `client.velho`, the staging folder S becomes C, and the
// old folder is deleted; when S cannot take C's place, the old folder goes back. A rename that
// the system refuses with access denied (a file still open, typical on Windows) is tried again
// every 500 ms on the given clock, up to 20 more times; any other error ends it at once. Not
// interruptible: a cancel during the swap is not looked at.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "core/clock.h"

namespace morvala {

// How folders are renamed; tests hand in one that refuses.
using Renomear = std::function<std::error_code(const std::filesystem::path& de,
                                               const std::filesystem::path& para)>;

// std::filesystem::rename.
Renomear renomear_do_sistema();

// The folder beside `cliente` named like it with ".velho" added (`client.velho`).
std::filesystem::path pasta_velha(const std::filesystem::path& cliente);

// Mends what an ended process left of an install, so that the only copy of the client is never
// lost: the old folder `client.velho` without a client folder (a swap cut between its two
// renames) goes back in place; beside a client folder (a swap cut before its last step) it is
// deleted; a staging folder `preparo` left behind is deleted. Run at start and before an install
// touches the folders; best-effort, failures are ignored (the next run tries again).
void recuperar_troca(const std::filesystem::path& preparo, const std::filesystem::path& cliente,
                     const Renomear& renomear);

std::expected<void, std::string> trocar_pastas(const std::filesystem::path& preparo,
                                               const std::filesystem::path& cliente, Clock& clock,
                                               const Renomear& renomear);

}  // namespace morvala
