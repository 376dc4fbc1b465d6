#pragma once
#include <string_view>

namespace morvala {

// Where the build enables it (MORVALA_TRACE_COMMANDS, for benchmarks), prints to the standard
// error stream the wall-clock time at which a command was answered. Otherwise does nothing: the
// launcher writes no log.
void trace_answer(std::string_view command);

}  // namespace morvala
