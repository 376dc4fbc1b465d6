#pragma once
// Bodies of the crash report commands: `crashes` and `enviar_crash`.
#include "core/command_error.h"
#include "lib/context.h"

namespace morvala::comandos {

Answer crashes(Context& ctx, const json& args);
// One upload at a time: a second call while one runs fails at once with "enviando".
Answer enviar_crash(Context& ctx, const json& args);

}  // namespace morvala::comandos
