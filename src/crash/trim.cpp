/*
 * Cuts white space by comparing whole UTF-8 sequences from a table with the front of the text and
 * then with its back. The result is a view into the caller's text, valid only as long as that text
 * is.
 */
#include "crash/trim.h"

#include <array>

namespace morvala {

namespace {

// The UTF-8 forms of the White_Space characters.
constexpr std::array<std::string_view, 25> kSpaces = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  // Repeats until a pass cuts nothing, since the table has a fixed order: for a space followed by
  // a tab, the tab entry is already past when the space goes, so the tab waits for the second
  // pass.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view space : kSpaces) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        cut = true;
      }
    }
  }
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view space : kSpaces) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        cut = true;
      }
    }
  }
  return text;
}

}  // namespace morvala
