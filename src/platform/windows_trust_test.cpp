// TLS trust from the Windows certificate store: with the test CA placed in the user's ROOT store
// (and no extra authority handed to them), the HTTP agent and the websocket client both trust the
// loopback peer; a peer whose certificate chains to no root of the store is still refused. Its
// own executable: the store is read once per process, so the CA goes in before any TLS context.
#include <gtest/gtest.h>

#include <memory>

#include "platform/http_agent.h"
#include "platform/tls_trust.h"
#include "platform/websocket.h"
#include "platform/wincrypt_openssl_win.h"
#include "test_server.h"
#include "wine.h"

namespace morvala {
namespace {

// The test CA in the current user's ROOT store for the life of the test program.
class RootStoreEntry : public ::testing::Environment {
 public:
  void SetUp() override {
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(store_, nullptr);
    const std::string pem(test::test_ca_pem());
    DWORD size = 0;
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                     CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr));
    std::string der(size, '\0');
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                     CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                     &size, nullptr, nullptr));
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING,
                                                 reinterpret_cast<const BYTE*>(der.data()), size,
                                                 CERT_STORE_ADD_REPLACE_EXISTING, &added_));
  }
  void TearDown() override {
    if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
    if (store_) CertCloseStore(store_, 0);
  }

 private:
  HCERTSTORE store_ = nullptr;
  const CERT_CONTEXT* added_ = nullptr;
};

const auto* const kRoot = ::testing::AddGlobalTestEnvironment(new RootStoreEntry);

// True when the ROOT store, as the launcher reads it, shows the test CA.
bool root_store_shows_the_test_ca() {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return false;
  const CERT_CONTEXT* found = CertFindCertificateInStore(
      store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, L"Morvala test CA", nullptr);
  if (found) CertFreeCertificateContext(found);
  CertCloseStore(store, 0);
  return found != nullptr;
}

TEST(WindowsTrust, EveryRootOfTheStoreGoesIntoEachTlsContext) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  ASSERT_NE(store, nullptr);
  int in_store = 0;
  for (const CERT_CONTEXT* c = nullptr; (c = CertEnumCertificatesInStore(store, c)) != nullptr;) {
    ++in_store;
  }
  CertCloseStore(store, 0);
  ASSERT_GT(in_store, 0);

  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                                  SSL_CTX_free);
  add_system_authorities(context.get());
  const auto* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.get()));
  // The same certificate may sit in the store twice (user and machine); OpenSSL keeps one.
  EXPECT_GT(sk_X509_OBJECT_num(objects), 0);
  EXPECT_LE(sk_X509_OBJECT_num(objects), in_store);
}

TEST(WindowsTrust, BothClientsTrustTheRootStoreAndNothingElse) {
  if (test::running_under_wine() && !root_store_shows_the_test_ca()) {
    GTEST_SKIP() << "Wine's ROOT store shows only the host's authorities, not the user's";
  }
  test::TestServer server;
  server.on("GET", "/eu", test::Reply{.status = 200, .body = "{}"});
  server.on_websocket("/api/fila/ao-vivo");
  test::TestServer impostor({.untrusted = true});
  impostor.on("GET", "/eu", test::Reply{.status = 200, .body = "{}"});
  impostor.on_websocket("/api/fila/ao-vivo");

  const auto agent = make_http_agent({.trust = {}});  // the system's store only
  const auto trusted = fetch(*agent, {.url = server.url() + "/eu"});
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->status, 200);
  EXPECT_FALSE(fetch(*agent, {.url = impostor.url() + "/eu"}));

  const auto socket = connect_websocket(server.websocket_url() + "/api/fila/ao-vivo", {}, {});
  EXPECT_TRUE(socket) << (socket ? "" : socket.error());
  EXPECT_FALSE(connect_websocket(impostor.websocket_url() + "/api/fila/ao-vivo", {}, {}));
}

}  // namespace
}  // namespace morvala
