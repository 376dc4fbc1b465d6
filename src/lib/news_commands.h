#pragma once
// Body of the `noticias` command: the community's news for the news tab and the highlight.
#include "core/command_error.h"
#include "lib/context.h"

namespace morvala::comandos {

Answer noticias(Context& ctx, const json& args);

}  // namespace morvala::comandos
