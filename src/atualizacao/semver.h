#pragma once
// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// optional build metadata after "+". Precedence compares the three numbers, then the pre-release
// (a version without one ranks above the same version with one; identifiers compare one by one,
// numbers numerically, numbers below words, words by their ASCII bytes, and a longer list above
// its own prefix). Build metadata plays no part in precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvala {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers, empty for a release
  std::string build;             // build metadata, kept but never compared
};

// The version, or nothing when `text` is not exactly a semantic version (no "v" prefix, no
// leading zeros in numbers, no empty identifiers, numbers that fit 64 bits).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence of `a` against `b`.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace morvala
