/*
 * Turns a description of a blob into a route handler that keeps no state between requests: each
 * call copies the captured stream, changes only its starting offset and returns a reply. No
 * content is read here; the HTTP session opens the file and sends the bytes when it acts on the
 * reply. The Range header is first reduced to an offset or to nothing, and that one value picks
 * the kind of answer.
 */
#include "file_host.h"

#include <charconv>

namespace morvala::test {

namespace {

// N of "bytes=N-"; nothing for every other form (closed, suffix or several ranges, garbage).
std::optional<std::uint64_t> range_start(std::string_view value) {
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit) || !value.ends_with('-')) return std::nullopt;
  // Both checks passed, so the value has at least 7 characters and the subtraction cannot wrap.
  // "bytes=500-" leaves "500"; "bytes=1-2,5-" leaves "1-2,5", where parsing stops at the first
  // dash and the end check rejects it.
  const std::string_view digits = value.substr(kUnit.size(), value.size() - kUnit.size() - 1);
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return n;
}

}  // namespace

Handler file_host(Stream blob, Ranges ranges) {
  return [blob = std::move(blob), ranges](const RecordedRequest& request) {
    std::uint64_t size = blob.size;
    if (blob.file) {
      std::error_code error;
      size = std::filesystem::file_size(*blob.file, error);
      if (error) return Reply::json(404, R"({"codigo":"nao_encontrado","erro":"Sem arquivo."})");
    }
    Stream answer = blob;
    answer.from = 0;
    const auto header = request.header("range");
    const auto start = header ? range_start(*header) : std::nullopt;
    if (ranges == Ranges::ignored || !start) {
      Reply reply = Reply::streamed(std::move(answer));
      if (ranges == Ranges::honoured) reply.headers.emplace_back("Accept-Ranges", "bytes");
      return reply;
    }
    // An empty blob lands here even for "bytes=0-", which also keeps `size - 1` below from
    // wrapping.
    if (*start >= size) {
      Reply reply;
      reply.status = 416;
      reply.headers = {{"Accept-Ranges", "bytes"},
                       {"Content-Range", "bytes */" + std::to_string(size)}};
      return reply;
    }
    answer.from = *start;
    Reply reply = Reply::streamed(std::move(answer), 206);
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                                    std::to_string(size - 1) + "/" +
                                                    std::to_string(size));
    return reply;
  };
}

}  // namespace morvala::test
