/*
 * Sets OpenSSL's default certificate file and directory on the given context.
 */
#include <openssl/ssl.h>

#include "platform/tls_trust.h"

namespace morvala {

void add_system_authorities(void* ssl_ctx) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx));
}

}  // namespace morvala
