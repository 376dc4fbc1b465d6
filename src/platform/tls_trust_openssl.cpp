/*
 * Fills a TLS context's certificate store, first with the system's authorities and then with the
 * caller's PEM text; a null context is left alone.
 */
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/tls_trust.h"

namespace morvala {

void add_extra_authorities(void* ssl_ctx, const TlsTrust& trust) {
  if (trust.extra_ca_pem.empty() || !ssl_ctx) return;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // The BIO reads the string in place, so the text must stay unchanged until the loop ends.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(trust.extra_ca_pem.data(), static_cast<int>(trust.extra_ca_pem.size())),
      &BIO_free);
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // takes its own reference
    X509_free(cert);
  }
}

void apply_tls_trust(void* ssl_ctx, const TlsTrust& trust) {
  if (!ssl_ctx) return;
  add_system_authorities(ssl_ctx);
  add_extra_authorities(ssl_ctx, trust);
}

}  // namespace morvala
