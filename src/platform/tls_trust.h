#pragma once
// TlsTrust: which certificate authorities a TLS client of the launcher trusts.
//
// Always the system's store; `extra_ca_pem` adds authorities (PEM text, any number of
// certificates) for loopback test peers and the demo. The launcher that players run leaves it
// empty. Shared by the HTTP agent and the websocket client, so both trust exactly the same.
#include <string>

namespace morvala {

struct TlsTrust {
  std::string extra_ca_pem;
};

// Adds the extra authorities of `trust` to an OpenSSL context's store (an `SSL_CTX*`, passed as
// void* so this header needs no OpenSSL header). Unparsable certificates are skipped.
void add_extra_authorities(void* ssl_ctx, const TlsTrust& trust);

}  // namespace morvala
