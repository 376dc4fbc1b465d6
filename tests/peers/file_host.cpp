/*
 * Builds a request handler that serves one blob, from a file or of a stated size, whole or as a
 * single byte range. Each request works out the size, parses the Range header through asked_range,
 * then answers 404, 200, 416 or 206. A Range it cannot parse counts as none, so the whole blob
 * goes out rather than an error.
 */
#include "file_host.h"

#include <charconv>

namespace morvala::test {

namespace {

struct Asked {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;  // none: to the end
};

// N and M of "bytes=N-" or "bytes=N-M" (N <= M); nothing for every other form (suffix or
// several ranges, garbage).
std::optional<Asked> asked_range(std::string_view value) {
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars stops quietly at the first non-digit, so the end check is what refuses "1,5-6",
    // the rest of "bytes=0-1,5-6".
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return n;
  };
  const auto first = number(value.substr(0, dash));
  if (!first) return std::nullopt;
  Asked asked{.first = *first};
  if (dash + 1 == value.size()) return asked;
  asked.last = number(value.substr(dash + 1));
  if (!asked.last || *asked.last < *first) return std::nullopt;
  return asked;
}

}  // namespace

Handler file_host(Stream blob, Ranges ranges) {
  return [blob = std::move(blob), ranges](const RecordedRequest& request) {
    std::uint64_t size = blob.size;
    // Measured at every request, so a file that changes size between requests is served at its
    // current size.
    if (blob.file) {
      std::error_code error;
      size = std::filesystem::file_size(*blob.file, error);
      if (error) return Reply::json(404, R"({"codigo":"nao_encontrado","erro":"Sem arquivo."})");
    }
    // A copy per request: the bounds set below never reach the captured blob.
    Stream answer = blob;
    answer.from = 0;
    const auto header = request.header("range");
    const auto asked = header ? asked_range(*header) : std::nullopt;
    if (ranges == Ranges::ignored || !asked) {
      Reply reply = Reply::streamed(std::move(answer));
      if (ranges == Ranges::honoured) reply.headers.emplace_back("Accept-Ranges", "bytes");
      return reply;
    }
    const std::uint64_t start = asked->first;
    // Also catches an empty blob, for which size - 1 below would wrap around.
    if (start >= size) {
      Reply reply;
      reply.status = 416;
      reply.headers = {{"Accept-Ranges", "bytes"},
                       {"Content-Range", "bytes */" + std::to_string(size)}};
      return reply;
    }
    // With size 1000, "bytes=900-1999" gives last 999, to 1000 and "bytes 900-999/1000": the
    // header's end is inclusive, answer.to is one past it.
    const std::uint64_t last = asked->last ? std::min(*asked->last, size - 1) : size - 1;
    answer.from = start;
    answer.to = last + 1;
    Reply reply = Reply::streamed(std::move(answer), 206);
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    reply.headers.emplace_back(
        "Content-Range",
        "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" + std::to_string(size));
    return reply;
  };
}

}  // namespace morvala::test
