// Semantic versions: the input's lines (up to three) are read as versions. An accepted version
// writes back to exactly its text, and precedence is a total order: reflexive, antisymmetric,
// transitive, blind to build metadata.
#include "atualizacao/semver.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Rebuilds the text from the parsed fields: `pre` {"rc", "1"} and `build` "b5" on 1.2.3 give
// "1.2.3-rc.1+b5". An empty `pre` or `build` adds no separator.
std::string text_of(const morvala::SemVer& v) {
  std::string text =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) text += (i == 0 ? "-" : ".") + v.pre[i];
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

// Comparing 0 with an ordering swaps less and greater and leaves equal as it is.
std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<morvala::SemVer> versions;
  for (int line = 0; line < 3; ++line) {
    const auto end = input.find('\n');
    // Without a line feed `end` is npos, so this takes all that remains, possibly an empty text.
    const std::string_view text = input.substr(0, end);
    if (const auto version = morvala::parse_semver(text)) {
      if (text_of(*version) != text) __builtin_trap();
      if (morvala::compare_semver(*version, *version) != 0) __builtin_trap();
      morvala::SemVer without_build = *version;
      without_build.build.clear();
      if (morvala::compare_semver(*version, without_build) != 0) __builtin_trap();
      versions.push_back(*version);
    }
    if (end == std::string_view::npos) break;
    // `end` is a found position here, so `end + 1` is at most the input's size.
    input.remove_prefix(end + 1);
  }
  // At most three versions are kept, so the triple loop makes at most 27 checks, including each
  // version against itself.
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      const auto ab = morvala::compare_semver(a, b);
      if (ab != reversed(morvala::compare_semver(b, a))) __builtin_trap();
      for (const auto& c : versions) {
        const auto bc = morvala::compare_semver(b, c);
        // Two equal results must chain: a < b and b < c require a < c. When they differ, this
        // triple is not checked.
        if (ab == bc && morvala::compare_semver(a, c) != ab) __builtin_trap();
      }
    }
  }
  return 0;
}
