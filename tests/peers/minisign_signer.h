#pragma once
// Signs files with the real minisign program (Debian's package), so the launcher's signature
// checks meet signatures the publisher's own tool makes. The committed test keys (no password)
// are in tests/update/keys: update.key signs what the test launchers trust, outra.key is
// another publisher's.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "temp_folder.h"

namespace morvala::test {

// `text` as one word for /bin/sh.
inline std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The .minisig text of `file` signed with `secret_key`: prehashed (minisign's default) or in the
// legacy form, with `trusted_comment` (minisign's own timestamp and file name when empty).
inline std::string minisign_sign(const std::filesystem::path& secret_key,
                                 const std::filesystem::path& file,
                                 const std::string& trusted_comment = {}, bool legacy = false) {
  const std::filesystem::path signature = file.string() + ".minisig";
  std::string command = "minisign -S -s " + shell_quote(secret_key.string()) + " -m " +
                        shell_quote(file.string()) + " -x " + shell_quote(signature.string());
  if (legacy) command += " -l";
  if (!trusted_comment.empty()) command += " -t " + shell_quote(trusted_comment);
  command += " </dev/null >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign failed: " + command);
  return read_file(signature);
}

// Standard base64 with padding.
inline std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (const int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (bytes.size() - i == 1) {
    const unsigned v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace morvala::test
