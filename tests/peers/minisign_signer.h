#pragma once
// Signs files as the publisher does. On Linux with the real minisign program (Debian's package),
// so the launcher's signature checks meet signatures the publisher's own tool makes; where that
// program does not run (the Windows tests under Wine), with an OpenSSL signer that a Linux test
// proves gives minisign's bytes. The committed test keys (no password) are in tests/update/keys:
// update.key signs what the test launchers trust, outra.key is another publisher's.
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

// The .minisig text of `file` signed with `secret_key` (an unencrypted minisign key file),
// made here with OpenSSL exactly as minisign makes it: prehashed (BLAKE2b-512, minisign's
// default) or in the legacy form, with `trusted_comment` (minisign's own timestamp, file name and
// "hashed" when empty). Also written beside the file as `file`.minisig.
std::string minisign_sign_here(const std::filesystem::path& secret_key,
                               const std::filesystem::path& file,
                               const std::string& trusted_comment = {}, bool legacy = false);

// The same with the real minisign program where it runs (Linux); under Windows, minisign_sign_here.
inline std::string minisign_sign(const std::filesystem::path& secret_key,
                                 const std::filesystem::path& file,
                                 const std::string& trusted_comment = {}, bool legacy = false) {
#ifdef _WIN32
  return minisign_sign_here(secret_key, file, trusted_comment, legacy);
#else
  const std::filesystem::path signature = file.string() + ".minisig";
  std::string command = "minisign -S -s " + shell_quote(secret_key.string()) + " -m " +
                        shell_quote(file.string()) + " -x " + shell_quote(signature.string());
  if (legacy) command += " -l";
  if (!trusted_comment.empty()) command += " -t " + shell_quote(trusted_comment);
  command += " </dev/null >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign failed: " + command);
  return read_file(signature);
#endif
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
