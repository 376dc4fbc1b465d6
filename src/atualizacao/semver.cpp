/*
 * Parses version text from its far end inwards and ranks two parsed versions. The build part is
 * cut off first, then the pre-release, and what remains must be three numbers; a failure at one of
 * these steps gives no version. The comparison relies on the parser having refused leading zeros.
 */
#include "atualizacao/semver.h"

#include <algorithm>

namespace morvala {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

// A numeric part: digits, no leading zero unless it is "0", within 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. At 1844674407370955161 a next digit of 5
    // still fits, while for 6 the bound is 1844674407370955160 and the number is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Empty text gives one empty part and "a." gives "a" and "", so callers see misplaced dots as
// empty parts and refuse them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool valid_identifiers(const std::vector<std::string_view>& parts, bool numeric_rule) {
  return std::ranges::all_of(parts, [numeric_rule](std::string_view part) {
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return false;
    // A numeric pre-release identifier must not have leading zeros; build ones may.
    return !numeric_rule || !all_digits(part) || part.size() == 1 || part[0] != '0';
  });
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Without leading zeros the longer number is the greater one; this holds past 64 bits.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, digit strings sort as text in the same order as their values.
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The "+" is looked for before the "-", because build metadata may contain hyphens: "1.0.0+a-b"
  // has no pre-release. A second "+" stays in the build text and fails the character check.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(split_dots(build), false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y-z".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const auto parts = split_dots(text.substr(dash + 1));
    if (!valid_identifiers(parts, true)) return std::nullopt;
    for (const auto part : parts) version.pre.emplace_back(part);
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t shared = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < shared; ++i) {
    // The first differing identifier decides; list length counts only when all the shared ones are
    // equal.
    if (const auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  return a.pre.size() <=> b.pre.size();
}

}  // namespace morvala
