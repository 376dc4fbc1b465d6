/*
 * Checks the parser against accepted and refused texts, then the ordering over a sorted chain and
 * some special pairs. The ordering tests go through the parser too, so a parsing fault can show up
 * as a failure there.
 */
#include "atualizacao/semver.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

TEST(SemVer, ReadsOnlyExactVersions) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Several refusals come from a later step than the text suggests. "-1.0.0" splits at its first
  // character into an empty core and the valid identifiers 1, 0 and 0, and fails because the core
  // lacks three parts.
  const Case cases[] = {
      {"0.5.4", true},
      {"10.20.30", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x.7.z.92", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0-alpha+001", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"1.0.0+21AF26D3----117B344092BD", true},
      {"18446744073709551615.0.0", true},
      {"", false},
      {"1", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"v1.0.0", false},
      {" 1.0.0", false},
      {"1.0.0 ", false},
      {"01.0.0", false},
      {"1.00.0", false},
      {"1.0.0-01", false},  // numeric pre-release identifiers take no leading zero
      {"1.0.0-", false},
      {"1.0.0-alpha..1", false},
      {"1.0.0+", false},
      {"1.0.0+a..b", false},
      {"1.0.0+a+b", false},
      {"1.0.0-al_pha", false},
      {"1.0.0-é", false},
      {"18446744073709551616.0.0", false},  // past 64 bits
      {"-1.0.0", false},
      {"1.-0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_semver(c.text).has_value(), c.valid);
  }
  // The table checks only validity; this one version checks that each piece lands in its own field
  // and that the separators are dropped.
  const auto full = parse_semver("1.2.3-rc.1+build.9");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->major, 1u);
  EXPECT_EQ(full->minor, 2u);
  EXPECT_EQ(full->patch, 3u);
  EXPECT_EQ(full->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(full->build, "build.9");
}

TEST(SemVer, PrecedenceFollowsSemanticVersioning) {
  // Each strictly below the next (semver.org's own chain, then numbers past one digit).
  const char* const ascending[] = {
      "0.5.3",      "0.5.4-0",      "0.5.4-1",       "0.5.4-2",
      "0.5.4-10",   "0.5.4-alpha",  "0.5.4-alpha.1", "0.5.4-alpha.beta",
      "0.5.4-beta", "0.5.4-beta.2", "0.5.4-beta.11", "0.5.4-rc.1",
      "0.5.4",      "0.5.10",       "0.6.0-rc.1",    "0.6.0",
      "1.0.0",      "2.0.0",        "10.0.0",
  };
  // An unreadable text is reported by name and replaced with 0.0.0, so the loops go on without
  // reading an empty optional.
  const auto at = [](const char* text) {
    auto v = parse_semver(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(SemVer{});
  };
  // Comparing all pairs, both ways round and each version with itself, also tests symmetry and
  // equality; the order of the indices is the expected answer. A new version must be inserted at
  // its ranked place.
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
      EXPECT_EQ(compare_semver(at(ascending[i]), at(ascending[j])), i <=> j);
    }
  }
}

TEST(SemVer, BuildMetadataAndHugeIdentifiers) {
  // Dereferences both results unchecked, so only valid versions may be passed here.
  const auto order = [](const char* a, const char* b) {
    return compare_semver(*parse_semver(a), *parse_semver(b));
  };
  EXPECT_EQ(order("1.0.0+a", "1.0.0+b"), std::strong_ordering::equal);
  EXPECT_EQ(order("1.0.0+a", "1.0.0"), std::strong_ordering::equal);
  EXPECT_EQ(order("1.0.0-rc.1+a", "1.0.0-rc.1"), std::strong_ordering::equal);
  // Numeric identifiers beyond 64 bits still compare as numbers.
  EXPECT_EQ(order("1.0.0-99999999999999999999", "1.0.0-100000000000000000000"),
            std::strong_ordering::less);
  // Upper case sorts before lower case in ASCII.
  EXPECT_EQ(order("1.0.0-RC", "1.0.0-rc"), std::strong_ordering::less);
  // With "rc" and "1" equal on both sides, the longer list ranks higher.
  EXPECT_EQ(order("1.0.0-rc.1", "1.0.0-rc.1.0"), std::strong_ordering::less);
}

}  // namespace
}  // namespace morvala
