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

// Adds the system's authorities to an OpenSSL context: on Linux OpenSSL's default locations (the
// distribution's bundle), on Windows the certificates of the system's ROOT store (read once per
// process). OpenSSL is the one TLS stack on both systems.
void add_system_authorities(void* ssl_ctx);

// Everything a TLS client of the launcher trusts: the system's authorities and the extra ones.
void apply_tls_trust(void* ssl_ctx, const TlsTrust& trust);

}  // namespace morvala
