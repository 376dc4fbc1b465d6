#pragma once
// The JSON type used everywhere. `ordered_json` keeps members in the order they are written,
// which is the fixed member order of every record the page and the site see.
#include <nlohmann/json.hpp>

namespace morvala {
using json = nlohmann::ordered_json;
}  // namespace morvala
