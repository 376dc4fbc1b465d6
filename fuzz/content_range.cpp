// The file host's Content-Range header, as a resumed download reads it (the first byte and the
// total) and as the repair reads it (all three numbers). A value is given only for the form
// "bytes N-M/T" (or "bytes */T" for the total), and then it is the number written there.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http_agent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const morvala::HttpHead head{.status = 206, .headers = {{"Content-Range", value}}};
  const std::string_view text = value;
  if (const auto start = head.range_start()) {
    if (!text.starts_with("bytes ")) __builtin_trap();
    std::uint64_t written = 0;
    const auto [end, error] = std::from_chars(text.data() + 6, text.data() + text.size(), written);
    if (error != std::errc() || written != *start || *end != '-') __builtin_trap();
  }
  if (const auto total = head.range_total()) {
    const auto slash = text.rfind('/');
    if (!text.starts_with("bytes ") || slash == std::string_view::npos) __builtin_trap();
    if (std::to_string(*total).size() > text.size() - slash - 1) __builtin_trap();
  }
  if (const auto whole = head.content_range()) {
    if (head.range_start() != whole->first || head.range_total() != whole->total) __builtin_trap();
    const std::string_view last = text.substr(text.find('-') + 1);
    std::uint64_t written = 0;
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), written);
    if (error != std::errc() || written != whole->last || *end != '/') __builtin_trap();
  }
  return 0;
}
