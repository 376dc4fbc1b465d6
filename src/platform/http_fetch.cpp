// The parts of the HTTP agent that do not depend on the library under it.
#include <algorithm>
#include <charconv>

#include "platform/http_agent.h"

namespace morvala {

namespace {

// The size check comes first because std::equal reads as many characters from b as a has. Only
// ASCII letters are folded, whatever the locale.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

// The number `text` starts with (decimal digits, within 64 bits), and what follows it.
struct Leading {
  std::uint64_t value = 0;
  std::string_view rest;
};
// from_chars accepts no leading blank or plus sign, and no minus for an unsigned type; a value
// past 64 bits is an error too. "20/30" gives 20 and the rest "/30". The rest points into `text`,
// which must outlive it.
std::optional<Leading> leading_number(std::string_view text) {
  Leading out;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), out.value);
  if (error != std::errc()) return std::nullopt;
  out.rest = text.substr(static_cast<std::size_t>(rest - text.data()));
  return out;
}

constexpr std::string_view kByteUnit = "bytes ";

}  // namespace

// The first match wins when a name is repeated.
std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> HttpHead::content_length() const {
  const auto text = header("Content-Length");
  const auto number = text ? leading_number(*text) : std::nullopt;
  // Digits must fill the whole value: "12a" leaves "a" and is refused.
  if (!number || !number->rest.empty()) return std::nullopt;
  return number->value;
}

std::optional<std::uint64_t> HttpHead::range_start() const {
  const auto text = header("Content-Range");
  if (!text || !text->starts_with(kByteUnit)) return std::nullopt;
  // Cut as a view, since substr on the string itself would make a temporary and leave `rest`
  // dangling on the next line.
  const auto number = leading_number(std::string_view(*text).substr(kByteUnit.size()));
  if (!number || !number->rest.starts_with('-')) return std::nullopt;
  return number->value;
}

std::optional<std::uint64_t> HttpHead::range_total() const {
  const auto text = header("Content-Range");
  if (!text || !text->starts_with(kByteUnit)) return std::nullopt;
  const auto slash = text->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto number = leading_number(std::string_view(*text).substr(slash + 1));
  if (!number || !number->rest.empty()) return std::nullopt;
  return number->value;
}

// Each step reads from what the one before left: "bytes 10-20/30" gives 10 and "-20/30", then 20
// and "/30", then 30 and nothing.
std::optional<ContentRange> HttpHead::content_range() const {
  const auto text = header("Content-Range");
  if (!text || !text->starts_with(kByteUnit)) return std::nullopt;
  const auto first = leading_number(std::string_view(*text).substr(kByteUnit.size()));
  if (!first || !first->rest.starts_with('-')) return std::nullopt;
  const auto last = leading_number(first->rest.substr(1));
  if (!last || !last->rest.starts_with('/')) return std::nullopt;
  const auto total = leading_number(last->rest.substr(1));
  if (!total || !total->rest.empty()) return std::nullopt;
  return ContentRange{first->value, last->value, total->value};
}

HttpOutcome fetch(HttpAgent& agent, const HttpRequest& request, std::size_t max_body) {
  HttpAnswer answer;
  const HttpSink sink{
      .on_head = {},
      .on_data =
          [&](std::string_view piece) {
            // Cannot wrap below zero, because the body never grows past max_body.
            const std::size_t room = max_body - answer.body.size();
            answer.body.append(piece.substr(0, room));
            // A body that fits the cap exactly is not truncated; only a further byte is, and then
            // false ends the transfer.
            if (piece.size() > room) {
              answer.truncated = true;
              return false;
            }
            return true;
          },
  };
  auto outcome = agent.stream(request, sink);
  if (!outcome) return std::unexpected(std::move(outcome.error().text));
  answer.status = outcome->head.status;
  answer.headers = std::move(outcome->head.headers);
  // Stopping at the cap leaves the agent's outcome incomplete, so truncated makes up for it here.
  answer.complete = outcome->complete || answer.truncated;
  answer.error = std::move(outcome->error);
  return answer;
}

}  // namespace morvala
