/*
 * Table-driven checks of the percent-encoding and UTF-8 helpers, with each row traced by name so a
 * failure tells which input broke. The expected values pin edge cases: escapes cut short, embedded
 * NUL bytes, and how many replacement characters a bad sequence yields.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

// The last row passes its length explicitly, because a plain literal would end at the leading NUL.
TEST(Text, PercentEncodeKeepsOnlyUnreservedBytes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } const cases[] = {
      {"unreserved", "AZaz09-._~", "AZaz09-._~"},
      {"empty", "", ""},
      {"reserved and space", "a b/c?d=e&f+g:h", "a%20b%2Fc%3Fd%3De%26f%2Bg%3Ah"},
      {"percent itself", "100%", "100%25"},
      {"utf-8 bytes upper-case hex", "ção", "%C3%A7%C3%A3o"},
      {"return address", "http://127.0.0.1:5000/retorno",
       "http%3A%2F%2F127.0.0.1%3A5000%2Fretorno"},
      {"control and high bytes", std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percent_encode(c.in), c.out);
  }
}

// In "%%41" the first sign is followed by "%4", which is no hex pair, so it is copied; the scan
// then decodes "%41" to "A". In "a%4" too few characters remain.
TEST(Text, PercentDecodeLeavesStrayPercentSigns) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } const cases[] = {
      {"plain", "abc", "abc"},
      {"upper and lower hex", "%2B%2b", "++"},
      {"plus untouched", "a+b", "a+b"},
      {"lone percent", "50%", "50%"},
      {"one digit at the end", "a%4", "a%4"},
      {"not hex", "%zz%4g", "%zz%4g"},
      {"percent before a valid pair", "%%41", "%A"},
      {"nul byte", "%00", std::string("\0", 1)},
      {"utf-8", "%C3%A7", "ç"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percent_decode(c.in), c.out);
  }
}

// Repair drops one byte at a time, so a refused sequence gives one U+FFFD per byte here: ED A0 80
// decodes to the surrogate 0xD800 and gives three, F4 90 80 80 decodes to 0x110000 and gives four.
TEST(Text, Utf8ChecksAndRepair) {
  struct Case {
    const char* name;
    std::string in;
    bool valid;
    std::string lossy;
  } const cases[] = {
      {"ascii", "abc", true, "abc"},
      {"accents and emoji", "ação 🎮", true, "ação 🎮"},
      {"lone continuation", "a\x80z", false, "a\uFFFDz"},
      {"truncated sequence", "a\xC3", false, "a\uFFFD"},
      {"overlong slash", "\xC0\xAF", false, "\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"empty", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_utf8(c.in), c.valid);
    EXPECT_EQ(utf8_lossy(c.in), c.lossy);
    EXPECT_TRUE(valid_utf8(utf8_lossy(c.in)));
  }
}

TEST(Text, Utf8PrefixCountsCharactersNotBytes) {
  // Three characters of two bytes each, so six bytes are kept.
  EXPECT_EQ(utf8_prefix("ãéíõú", 3), "ãéí");
  EXPECT_EQ(utf8_prefix("abc", 10), "abc");
  EXPECT_EQ(utf8_prefix("🎮🎮", 1), "🎮");
  EXPECT_EQ(utf8_prefix("", 4), "");
}

}  // namespace
}  // namespace morvala
