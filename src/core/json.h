#pragma once
// The JSON type used everywhere. `ordered_json` keeps members in the order they are written,
// which is the fixed member order of every record the page and the site see.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace morvala {

using json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects accepted from outside. Deeper documents are refused
// as invalid: copying or destroying them recurses once per level.
inline constexpr int kMaxJsonDepth = 64;

// Parses a whole document (trailing white space allowed). Nothing when the text is not valid
// JSON or nests deeper than kMaxJsonDepth. Never throws.
std::optional<json> parse_json(std::string_view text);

// Compact text of a value; invalid UTF-8 inside strings is replaced, never thrown on.
std::string dump_json(const json& value, int indent = -1);

}  // namespace morvala
