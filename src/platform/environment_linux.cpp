/*
 * Looks variables up with getenv, copying the name to terminate it and the value to own it.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace morvala {

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

Environment process_environment() { return environment_variable; }

}  // namespace morvala
