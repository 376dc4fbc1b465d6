/*
 * Checks the hash and signature functions against published test vectors, then against altered or
 * badly sized input. The vectors are kept as hexadecimal text and turned into raw bytes by
 * from_hex before use.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

// Turns each pair of digits into one byte, so "72" gives the single byte 0x72. Writing the bound
// as i + 1 < size leaves out an unpaired last digit and copes with empty text.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

TEST(Crypto, Blake2b512WholeAndInPieces) {
  // RFC 7693, appendix A.
  EXPECT_EQ(blake2b512("abc"),
            from_hex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                     "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
  const std::string text(100'000, 'm');
  Blake2b512 hash;
  // 333 does not divide 100,000: 300 full pieces cover 99,900 bytes and substr cuts the last one
  // to 100. The pieces also straddle the hash's 128-byte blocks, so buffering between updates is
  // exercised.
  for (std::size_t at = 0; at < text.size(); at += 333) hash.update(text.substr(at, 333));
  EXPECT_EQ(hash.finish(), blake2b512(text));
  EXPECT_EQ(blake2b512("").size(), 64u);
}

TEST(Crypto, Ed25519Verification) {
  // RFC 8032, section 7.1, tests 1 and 2.
  const std::string key1 =
      from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string sig1 = from_hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
      "1cf9b46bd25bf5f0595bbe24655141438e7a100b");
  const std::string key2 =
      from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::string sig2 = from_hex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
      "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  const std::string message2 = from_hex("72");

  std::string flipped = sig1;
  // One changed bit keeps the length at 64, so the rejection has to come from the signature check
  // and not from the size test.
  flipped[10] ^= 0x01;
  struct Case {
    const char* name;
    std::string key, message, signature;
    bool valid;
  };
  // The first two rows must verify; each later row changes the message, key or signature, or cuts
  // a size, such as 63 bytes for a signature or 31 for a key.
  const Case cases[] = {
      {"test 1", key1, "", sig1, true},
      {"test 2", key2, message2, sig2, true},
      {"another message", key1, "x", sig1, false},
      {"another key", key2, "", sig1, false},
      {"signature changed", key1, "", flipped, false},
      {"signature short", key1, "", sig1.substr(0, 63), false},
      {"key short", key1.substr(0, 31), "", sig1, false},
      {"nothing at all", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ed25519_verify(c.key, c.message, c.signature), c.valid);
  }
}

}  // namespace
}  // namespace morvala
