/*
 * Checks trim_whitespace on a table of texts with ASCII, multi-byte and invalid bytes at their
 * ends.
 */
#include "crash/trim.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

TEST(Trim, TakesUnicodeWhiteSpaceFromBothEndsOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  } const cases[] = {
      {"nothing to take", "UECC-A", "UECC-A"},
      {"ASCII spaces and line ends", " \t\r\nUECC-A \r\n\v\f", "UECC-A"},
      {"inner spaces stay", "  a b\tc  ", "a b\tc"},
      {"no-break, ideographic and line separator", "\xC2\xA0\xE3\x80\x80nota\xE2\x80\xA8\xC2\x85",
       "nota"},
      {"only spaces", " \n\xE2\x80\x83 ", ""},
      {"empty", "", ""},
      {"zero-width space is not white space", "\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"invalid bytes stay", "\xA0 x \xC2", "\xA0 x \xC2"},
  };
  // In the invalid case the lone A0 and C2 are halves of a no-break space. Neither matches a whole
  // table entry, so both stay, and they shield the ASCII spaces next to them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_whitespace(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace morvala
