#include "core/url.h"

namespace morvala {

std::optional<std::string> address_for_browser(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kNotInUris = "\"<>\\^`{|}";
  std::string out;
  out.reserve(url.size());
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
    // "%" is not in the list, so escapes already present are not encoded twice; "é" (C3 A9)
    // becomes "%C3%A9".
    if (c >= 0x80 || kNotInUris.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace morvala
