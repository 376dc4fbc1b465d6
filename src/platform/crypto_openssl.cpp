/*
 * Computes BLAKE2b-512 and checks Ed25519 signatures through OpenSSL's EVP interface. A Blake2b512
 * object owns one digest context: the constructor prepares it, update feeds it and finish closes
 * it, and blake2b512 runs those three steps over a single piece. Verification shares none of that
 * state and builds its own key and context on each call.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/crypto.h"

namespace morvala {

namespace {

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

void Blake2b512::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

// Throws when the context cannot be allocated or set up, so a constructed object is ready for
// update.
Blake2b512::Blake2b512() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_blake2b512(), nullptr) != 1) {
    throw std::runtime_error("BLAKE2b-512 indisponível");
  }
}

void Blake2b512::update(std::string_view piece) {
  EVP_DigestUpdate(ctx_.get(), piece.data(), piece.size());
}

std::string Blake2b512::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &length);
  // Built with an explicit length because a digest may contain zero bytes.
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string blake2b512(std::string_view data) {
  Blake2b512 hash;
  hash.update(data);
  return hash.finish();
}

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(public_key), public_key.size()),
      &EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
  if (!key || !ctx) return false;
  // Ed25519 takes no separate digest: the whole message goes to the one-shot verify.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Compared with 1 because OpenSSL may return a negative value for an error, which would
  // otherwise convert to true.
  return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message),
                          message.size()) == 1;
}

}  // namespace morvala
