#pragma once
// The Windows certificate store's API and OpenSSL in one file: windows.h first (wincrypt.h builds
// on it), then the names wincrypt.h defines as macros and OpenSSL uses for its own types taken
// back, then OpenSSL.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#undef X509_NAME
#undef X509_EXTENSIONS
#undef PKCS7_SIGNER_INFO
#undef OCSP_REQUEST
#undef OCSP_RESPONSE

#include <openssl/ssl.h>
#include <openssl/x509.h>
