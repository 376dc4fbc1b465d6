#include "platform/registry.h"

namespace morvala {

// Linux has no registry: no key ever opens.
Registry system_registry() {
  return Registry{
      .read_string = [](RegistryRoot, std::string_view,
                        std::string_view) -> std::optional<std::string> { return std::nullopt; },
      .subkeys = [](RegistryRoot, std::string_view) -> std::optional<std::vector<std::string>> {
        return std::nullopt;
      },
  };
}

}  // namespace morvala
