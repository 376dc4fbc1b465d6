#pragma once
// The system registry, read only: the launcher looks up where the multiplayer client, Steam and
// the Microsoft Store put things. Only reads; nothing is ever written or created.
//
// On Windows it reads the real registry (64-bit view). On Linux there is no registry: every key
// fails to open. Tests hand in an in-memory one. Key paths are written with "\" between
// components, as on Windows; all texts are UTF-8. Safe from any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvala {

enum class RegistryRoot { current_user, local_machine, classes_root };

struct Registry {
  // The string value `name` of `key` (an empty name reads the key's default value); nothing when
  // the key does not open or holds no string value of that name.
  std::function<std::optional<std::string>(RegistryRoot root, std::string_view key,
                                           std::string_view name)>
      read_string;
  // The names of the sub-keys of `key`, in the registry's order; nothing when the key does not
  // open. Names that are not valid text are left out.
  std::function<std::optional<std::vector<std::string>>(RegistryRoot root, std::string_view key)>
      subkeys;
};

// The registry of this system.
Registry system_registry();

}  // namespace morvala
