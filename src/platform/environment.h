#pragma once
// The process environment, read as UTF-8 text.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvala {

// How a module looks up an environment variable; tests hand in their own table.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The variable's value, or nothing when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// The process's own environment.
Environment process_environment();

}  // namespace morvala
