#pragma once
// Body of the `status_servidor` command: the current server's status for the page's status line.
#include "core/command_error.h"
#include "lib/context.h"

namespace morvala::comandos {

Answer status_servidor(Context& ctx, const json& args);

}  // namespace morvala::comandos
