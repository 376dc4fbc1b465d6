#pragma once
// The bridge core both shells share: it decodes a call from the page, runs the command, and
// encodes the answer and the events. A shell only moves these JSON values to and from its page
// (the webview's script messages, or lines of text) and supplies the hooks of a ShellPort.
//
// A call is {"cmd": NAME, "args": {...}} ("args" may be absent); the answer is
// {"ok": true, "value": ...} or {"ok": false, "error": {"status", "codigo", "mensagem"}}. Every
// call gets an answer (a malformed one is rejected with code "launcher"), except `fechar` and an
// update that hands over to its installer, which end the process instead. A request
// {"copiar": TEXT} is no command: the shell puts TEXT on the system clipboard and the answer is
// null, or an error when there is no clipboard.
#include <functional>
#include <span>

#include "lib/commands.h"

namespace morvala {

json encode_answer(const Answer& answer);

// Runs the call in `request` and calls `reply` with the encoded answer on the main thread.
// Call on the main thread.
void dispatch_call(Context& ctx, std::span<const Command> table, const json& request,
                   std::function<void(json)> reply);

}  // namespace morvala
