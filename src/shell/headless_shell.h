#pragma once
// The launcher without a window, for integration tests and diagnostics.
//
// Reads one JSON object per line, {"id": N, "cmd": NAME, "args": {...}}, and writes one JSON
// object per line: {"id": N, "ok": true, "value": ...} or {"id": N, "ok": false, "error": {...}}
// for each answer (answers of blocking commands may come in any order), {"event": NAME,
// "payload": ...} for each event, {"event": "abrir-navegador", "payload": URL} wherever the
// window build would open the system browser, {"event": "janela", "payload": "oculta"} or
// "visivel" when the launcher hides its window or it is shown again, and {"event": "aviso",
// "payload": {"titulo", "texto"}} where the window build would flash its taskbar button and
// show a system notification. The input line {"janela": "mostrar"} stands for the player
// bringing the window back (a second start), {"janela": "desfocar"} for the player turning to
// another window and {"janela": "focar"} for the player coming back to this one; the window
// starts focused.
// `fechar` or the end of the input runs the exit cleanup and ends the process.
#include <cstdio>
#include <span>

#include "lib/commands.h"

namespace morvala {

int run_headless_shell(ContextSettings settings, std::span<const Command> table, std::FILE* in,
                       std::FILE* out);

}  // namespace morvala
