#pragma once
// CommandError: the one error every page command returns instead of a result.
//
// `status` is the HTTP status of the enrolment site's answer that caused it (401 also when no
// launcher key is stored) and 0 for every local failure; `codigo` is a short machine-readable
// word; `mensagem` is the Portuguese sentence the page shows. It is thrown or returned by command
// bodies and serialised to exactly {"status": n, "codigo": "...", "mensagem": "..."}.
#include <cstdint>
#include <expected>
#include <string>

#include "core/json.h"

namespace morvala {

struct CommandError {
  std::uint16_t status = 0;
  std::string codigo;
  std::string mensagem;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// A local or internal failure: status 0, code "launcher".
CommandError erro_launcher(std::string mensagem);

void to_json(json& out, const CommandError& erro);

// What a command answers: its JSON result or its error.
using Answer = std::expected<json, CommandError>;

}  // namespace morvala
