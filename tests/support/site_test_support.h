#pragma once
// Pieces shared by the site tests: a key store protection in clear (these tests are about the
// requests; the key store has its own tests) and one agent for the whole test process
// (test_agent.h).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "site/site_client.h"
#include "test_agent.h"

namespace morvala::test {

inline Protection clear_protection() {
  return Protection{
      .protect = [](std::string_view text) -> std::expected<std::string, std::string> {
        return std::string(text);
      },
      .unprotect = [](std::string_view blob) -> std::optional<std::string> {
        return std::string(blob);
      },
  };
}

}  // namespace morvala::test
