#include "core/json.h"

namespace morvala {

namespace {

// Whether the arrays and objects of `text` nest deeper than kMaxJsonDepth, counting the brackets
// outside strings. Exact for valid JSON, and invalid text is refused by the parser anyway. A scan
// of its own because the parser's callback form, the other way to see the depth, searches the
// enclosing container after every object or array it closes: quadratic on a long list of objects.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '\0') {
      break;  // the parser ends the document there too
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<json> parse_json(std::string_view text) {
  if (nests_too_deep(text)) return std::nullopt;
  json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string dump_json(const json& value, int indent) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace morvala
