#include "lib/commands.h"

#include <chrono>
#include <exception>
#include <memory>

namespace morvala {

namespace {

std::optional<CommandError> check_args(const Command& command, const json& args) {
  if (!args.is_object()) {
    return erro_launcher("Argumentos inválidos para " + std::string(command.name) + ".");
  }
  for (const Arg& arg : command.args) {
    const auto it = args.find(arg.name);
    const bool present = it != args.end() && !it->is_null();
    const bool ok = present ? it->is_string() : arg.type == ArgType::optional_text;
    if (!ok) {
      return erro_launcher("Argumento inválido para " + std::string(command.name) + ": " +
                           std::string(arg.name) + ".");
    }
  }
  return std::nullopt;
}

// Runs a body, turning anything it throws into the answer's error.
Answer call_body(const Command& command, Context& ctx, const json& args) {
  try {
    return command.body(ctx, args);
  } catch (const CommandError& e) {
    return std::unexpected(e);
  } catch (const std::exception& e) {
    return std::unexpected(erro_launcher(e.what()));
  } catch (...) {
    return std::unexpected(erro_launcher("O trabalho do comando terminou de forma anormal."));
  }
}

// The command's line in the support log: its name, how long it took and how it ended (the
// error's code only when it has the shape of one), never its arguments nor its answer.
void note_command(const Context& ctx, const Command& command,
                  std::chrono::steady_clock::time_point started, const Answer& answer) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  std::string line = "comando " + std::string(command.name) + " ms=" + std::to_string(ms);
  if (answer) {
    line += " ok";
  } else {
    line += " erro codigo=" + code_for_log(answer.error().codigo, ctx.log) +
            " status=" + std::to_string(answer.error().status);
  }
  ctx.log.note(line);
}

// Runs a body and notes it in the support log.
Answer run_body(const Command& command, Context& ctx, const json& args) {
  const auto started = std::chrono::steady_clock::now();
  Answer answer = call_body(command, ctx, args);
  note_command(ctx, command, started, answer);
  return answer;
}

}  // namespace

void run_command(Context& ctx, std::span<const Command> table, std::string_view name,
                 const json& args, Reply reply) {
  const Command* command = nullptr;
  for (const Command& c : table) {
    if (c.name == name) command = &c;
  }
  if (!command) {
    reply(std::unexpected(erro_launcher("Comando desconhecido: " + std::string(name) + ".")));
    return;
  }
  if (auto erro = check_args(*command, args)) {
    reply(std::unexpected(*erro));
    return;
  }
  if (command->mode == Mode::sync) {
    Answer answer = run_body(*command, ctx, args);
    if (command->answers || !answer) reply(std::move(answer));
    return;
  }
  // Shared so that the reply is still at hand when no worker can take the job.
  auto shared = std::make_shared<Reply>(std::move(reply));
  auto submitted = ctx.pool.submit([&ctx, command, args, shared] {
    Answer answer = run_body(*command, ctx, args);
    if (!command->answers && answer) return;
    ctx.shell.post(
        [shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
  });
  if (!submitted) (*shared)(std::unexpected(erro_launcher(submitted.error())));
}

}  // namespace morvala
