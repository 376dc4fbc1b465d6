/*
 * Prints one line per answered command, with the microseconds since the system clock's epoch, and
 * compiles to an empty function unless MORVALA_TRACE_COMMANDS is defined.
 */
#include "shell/trace.h"

#include <chrono>
#include <cstdio>

namespace morvala {

void trace_answer([[maybe_unused]] std::string_view command) {
#ifdef MORVALA_TRACE_COMMANDS
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The length is passed along because a string_view need not end in a zero byte.
  std::fprintf(stderr, "morvala-trace answered %.*s %lld\n", static_cast<int>(command.size()),
               command.data(), static_cast<long long>(now.count()));
#endif
}

}  // namespace morvala
