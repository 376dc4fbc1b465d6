#pragma once
// The command surface the page calls: each command's name, how it runs, its declared
// arguments and its body, and the dispatcher that checks arguments and delivers the answer.
//
// Synchronous commands run to completion on the main thread and do no network work. Blocking
// commands run their body as one job on the context's blocking pool; the answer is handed back
// to the main thread. A body answers a JSON value or a CommandError, returned or thrown; any
// other exception becomes {0, "launcher", its description}.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.h"
#include "lib/context.h"

namespace morvala {

enum class Mode { sync, blocking };

enum class ArgType {
  text,           // a JSON string, required
  optional_text,  // a JSON string, null or absent
};

struct Arg {
  std::string_view name;
  ArgType type;
};

using Body = std::function<Answer(Context& ctx, const json& args)>;

struct Command {
  std::string_view name;
  Mode mode;
  std::vector<Arg> args;
  Body body;
  bool answers = true;  // false for the commands that end the process on success
};

using Reply = std::function<void(Answer)>;

// The launcher's commands, in the page's order.
std::span<const Command> command_table();

// Runs `name` from `table` with `args` (a JSON object) and calls `reply` on the main thread with
// the answer. Call on the main thread. Unknown names and arguments that do not match the
// declaration are rejected before any body runs.
void run_command(Context& ctx, std::span<const Command> table, std::string_view name,
                 const json& args, Reply reply);

}  // namespace morvala
