#pragma once
// The signature primitives the launcher's self-update needs: BLAKE2b-512 (whole or in pieces) and
// Ed25519 verification. The format around them (minisign files, key ids) lives in the update
// module; these only compute. Safe from any thread; a Blake2b512 object belongs to one thread.
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace morvala {

// BLAKE2b with a 64-byte digest, fed in pieces.
class Blake2b512 {
 public:
  Blake2b512();
  void update(std::string_view piece);
  // The 64-byte digest of every piece fed so far. Call once.
  std::string finish();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

// The 64-byte BLAKE2b-512 digest of `data`.
std::string blake2b512(std::string_view data);

// Whether `signature` (64 bytes) is an Ed25519 signature of `message` by `public_key` (32 bytes).
// Keys and signatures of the wrong size never verify.
bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature);

}  // namespace morvala
