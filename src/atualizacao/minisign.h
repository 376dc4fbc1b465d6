#pragma once
// Minisign public keys and signature files, and the check of a signed file against a key.
//
// A public key file is two lines: "untrusted comment: ..." and the base64 of "Ed", the 8-byte key
// id and the 32-byte Ed25519 key. A signature file (".minisig") is four lines: an untrusted
// comment, the base64 of the algorithm ("ED": the signature covers the file's BLAKE2b-512 digest;
// "Ed": the legacy form, it covers the file itself), the key id and the 64-byte signature; then
// "trusted comment: ..." and the base64 of the 64-byte global signature, which covers the
// signature followed by the trusted comment's text. A file is accepted only when the key ids
// match, the signature verifies over the file and the global signature verifies too.
//
// Readers are pure functions over text, for outside input; the errors are Portuguese fragments
// that callers place after their own sentence start.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace morvala {

struct MinisignKey {
  std::string id;   // 8 bytes
  std::string key;  // 32 bytes of Ed25519 public key
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 digest; "Ed": over the file itself
  std::string key_id;     // 8 bytes
  std::string signature;  // 64 bytes
  std::string trusted_comment;
  std::string global_signature;  // 64 bytes
};

// A key line: base64 of "Ed", the key id and the key.
std::expected<MinisignKey, std::string> read_minisign_key_line(std::string_view line);
// A public key file's text.
std::expected<MinisignKey, std::string> read_minisign_key_file(std::string_view text);
// A signature file's text.
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text);

// How a key id is shown, as minisign shows it: 16 upper-case hexadecimal digits, last byte first.
std::string minisign_key_id_text(std::string_view id);

// Whether the signature names `key`'s id (a check that needs no signed file).
std::expected<void, std::string> check_minisign_key_id(const MinisignKey& key,
                                                       const MinisignSignature& signature);

// Hands the signed file's bytes, in order, to the callback it is given.
using SignedContent =
    std::function<std::expected<void, std::string>(const std::function<void(std::string_view)>&)>;

// The largest file a legacy ("Ed") signature is checked over: that form needs the whole file in
// memory. Prehashed signatures stream any size.
inline constexpr std::uint64_t kMaxLegacySigned = 256ull * 1024 * 1024;

// The whole check, in minisign's order: the key id, the signature over the content, then the
// global signature over the signature and the trusted comment.
std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                 const MinisignSignature& signature,
                                                 const SignedContent& content);
std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                 const MinisignSignature& signature,
                                                 std::string_view content);

}  // namespace morvala
