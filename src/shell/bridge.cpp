/*
 * Takes a page request down one of three paths: a clipboard copy, a rejection, or a command handed
 * to run_command. The first two reply before dispatch_call returns, the third from the callback
 * given to run_command, and all of them shape their answer with encode_answer.
 */
#include "shell/bridge.h"

#include "shell/trace.h"

namespace morvala {

json encode_answer(const Answer& answer) {
  if (answer) return json{{"ok", true}, {"value", *answer}};
  return json{{"ok", false}, {"error", answer.error()}};
}

void dispatch_call(Context& ctx, std::span<const Command> table, const json& request,
                   std::function<void(json)> reply) {
  // Not a command: the shell's clipboard, for texts the page already holds.
  if (request.is_object() && !request.contains("cmd") && request.contains("copiar") &&
      request["copiar"].is_string()) {
    const bool copied = ctx.shell.copy_text && ctx.shell.copy_text(request["copiar"]);
    reply(encode_answer(copied ? Answer(nullptr)
                               : std::unexpected(erro_launcher(
                                     "Não foi possível copiar para a área de transferência."))));
    return;
  }
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    reply(encode_answer(
        std::unexpected(erro_launcher("Chamada inválida: esperava {\"cmd\", \"args\"}."))));
    return;
  }
  const std::string name = request["cmd"];
  const json args = request.contains("args") ? request["args"] : json::object();
  // The callback owns the name and the reply, because a blocking command may answer after
  // dispatch_call has returned and its locals are gone.
  run_command(ctx, table, name, args, [name, reply = std::move(reply)](Answer answer) {
    trace_answer(name);
    reply(encode_answer(answer));
  });
}

}  // namespace morvala
