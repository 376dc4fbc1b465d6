// The system's authorities on Windows: the certificates of the ROOT store (the user's view, which
// includes the machine's), handed to OpenSSL. They are read once per process and kept parsed.
#include <vector>

#include "platform/tls_trust.h"
#include "platform/wincrypt_openssl_win.h"

namespace morvala {

namespace {

std::vector<X509*> load_root_store() {
  std::vector<X509*> certificates;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return certificates;
  const CERT_CONTEXT* context = nullptr;
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    if (!(context->dwCertEncodingType & X509_ASN_ENCODING)) continue;
    const unsigned char* der = context->pbCertEncoded;
    if (X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(context->cbCertEncoded))) {
      certificates.push_back(certificate);
    }
  }
  CertCloseStore(store, 0);
  return certificates;
}

}  // namespace

void add_system_authorities(void* ssl_ctx) {
  // Kept for the whole process: every TLS context of the launcher adds the same certificates.
  static const std::vector<X509*> roots = load_root_store();
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (X509* certificate : roots) X509_STORE_add_cert(store, certificate);  // takes a reference
}

}  // namespace morvala
