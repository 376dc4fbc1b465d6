#include "core/json.h"

namespace morvala {

std::optional<json> parse_json(std::string_view text) {
  bool too_deep = false;
  const json::parser_callback_t limit = [&too_deep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
      too_deep = true;
      return false;  // not built
    }
    return !too_deep;
  };
  json value = json::parse(text.begin(), text.end(), limit, false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

std::string dump_json(const json& value, int indent) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace morvala
