/*
 * Produces a minisign signature for a file from a key without a password, writes it beside the
 * file and returns the same text. The key line is decoded and cut at fixed offsets into key id and
 * seed. The seed signs twice: first the content or its BLAKE2b-512 digest, then that signature
 * joined with the trusted comment. A malformed key or a failed OpenSSL call throws before the
 * signature file is written.
 */
#include "minisign_signer.h"

#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <sstream>

namespace morvala::test {

namespace {

std::string base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) throw std::runtime_error("minisign key: not base64");
  // The count still includes padding: "QQ==" decodes to 3 bytes, and the loop drops two, leaving
  // "A".
  out.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) out.pop_back();
  return out;
}

// Ed25519 does its own hashing, so the digest argument stays null and the message goes in with a
// single call. The seed must be 32 bytes; another length gives a null key and ends in the throw.
std::string ed25519_sign(std::string_view seed, std::string_view message) {
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
  const Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                             reinterpret_cast<const unsigned char*>(seed.data()),
                                             seed.size()),
                EVP_PKEY_free);
  const Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (!key || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  return signature;
}

std::string blake2b_512(std::string_view bytes) {
  std::string digest(64, '\0');
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()),
                 &length, EVP_blake2b512(), nullptr) != 1) {
    throw std::runtime_error("BLAKE2b failed");
  }
  return digest;
}

}  // namespace

std::string minisign_sign_here(const std::filesystem::path& secret_key,
                               const std::filesystem::path& file,
                               const std::string& trusted_comment, bool legacy) {
  // The key file's second line: "Ed", the KDF ("\0\0": no password), "B2", salt (32), limits
  // (8 + 8), then key id (8), secret key (64: seed and public key) and checksum (32).
  std::istringstream key_text(read_file(secret_key));
  std::string line;
  std::getline(key_text, line);
  std::getline(key_text, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string key = base64_decode(line);
  // 158 is 2 + 2 + 2 + 32 + 16 + 8 + 64 + 32. The key id thus starts at 6 + 32 + 16 = 54 and the
  // seed at 62. The size is tested first, so the indexing after it stays in range.
  if (key.size() != 158 || key.compare(0, 2, "Ed") != 0 || key[2] != 0 || key[3] != 0) {
    throw std::runtime_error("minisign key: not an unencrypted Ed25519 key");
  }
  const std::string key_id = key.substr(54, 8);
  const std::string seed = key.substr(62, 32);

  const std::string content = read_file(file);
  // The "Ed" or "ED" written below tells a verifier which of the two was signed, so both choices
  // must follow `legacy` together.
  const std::string signature = ed25519_sign(seed, legacy ? content : blake2b_512(content));
  std::string comment = trusted_comment;
  // The default holds the current time, so output changes between runs; with a fixed comment it is
  // repeatable, as Ed25519 signatures are deterministic.
  if (comment.empty()) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    comment = "timestamp:" + std::to_string(now.count()) + "\tfile:" + file.filename().string() +
              (legacy ? "" : "\thashed");
  }
  // The second signature covers the 64 raw signature bytes and the comment without its "trusted
  // comment: " label or line break, so neither can be swapped alone.
  const std::string text = "untrusted comment: signature from minisign secret key\n" +
                           base64_encode((legacy ? "Ed" : "ED") + key_id + signature) +
                           "\ntrusted comment: " + comment + "\n" +
                           base64_encode(ed25519_sign(seed, signature + comment)) + "\n";
  // The suffix is appended to the full name: "app.zip" gives "app.zip.minisig".
  write_file(file.string() + ".minisig", text);
  return text;
}

}  // namespace morvala::test
