/*
 * Converts text byte by byte: percent-escapes in both directions, and UTF-8 checked, repaired, cut
 * or turned into paths. The three UTF-8 scanners share sequence_length, which measures and
 * validates the one character at the front of what remains. They call it only while bytes remain,
 * since it reads the first byte unconditionally.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace morvala {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Returns -1 for a non-digit, so the caller can tell it from the digit 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at the start of `bytes`, or nothing when it is invalid
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::size_t> sequence_length(std::string_view bytes) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint32_t min;
  std::uint32_t value;
  // The lead byte's high bits give the length and its low bits start the value; min is the
  // smallest value that needs that length.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A7 starts at 3 and becomes 0xE7, "ç".
    value = (value << 6) | (at(i) & 0x3F);
  }
  // C0 AF yields 0x2F, below min 0x80, so this overlong form is refused.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return length;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // With the loop's own increment this passes all three characters, and the decoded byte is
        // not scanned again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto length = sequence_length(bytes);
    if (!length) return false;
    bytes.remove_prefix(*length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (const auto length = sequence_length(bytes)) {
      out.append(bytes.substr(0, *length));
      bytes.remove_prefix(*length);
    } else {
      out += "\xEF\xBF\xBD";
      // Dropping one byte only lets a valid character right after a bad byte survive.
      bytes.remove_prefix(1);
    }
  }
  return out;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) {
    // An invalid byte counts as one character, so the loop still advances.
    end += sequence_length(text.substr(end)).value_or(1);
  }
  return std::string(text.substr(0, std::min(end, text.size())));
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of_path(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace morvala
