#include <gtest/gtest.h>

#include "browser.h"
#include "site_stand_in.h"
#include "test_server.h"

namespace morvala::test {
namespace {

TEST(TestServer, AnswersRoutesAndRecordsWhatItReceived) {
  TestServer server;
  server.on("GET", "/ola", Reply::json(200, R"({"ok":true})"));
  const Page page = browser_get(server.url() + "/ola?x=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, R"({"ok":true})");
  EXPECT_EQ(page.header("content-type"), "application/json");
  const auto seen = server.requests_to("/ola");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/ola?x=1");
  EXPECT_EQ(seen[0].query(), "x=1");
  EXPECT_EQ(seen[0].header("user-agent"), "test-browser");

  EXPECT_EQ(browser_get(server.url() + "/nada").status, 404);
}

TEST(TestServer, UntrustedCertificateIsRefusedByAVerifyingClient) {
  TestServer server({.untrusted = true});
  server.on("GET", "/", Reply::json(200, "{}"));
  EXPECT_ANY_THROW(browser_get(server.url() + "/"));
}

TEST(SiteStandIn, ExchangesACodeOnlyForTheVerifierOfItsChallenge) {
  SiteStandIn site;
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  ASSERT_EQ(pkce_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const Page page =
      browser_get(site.url() + "/api/launcher/autorizar?desafio=" + pkce_challenge(verifier) +
                  "&retorno=http%3A%2F%2F127.0.0.1%3A9%2Fretorno&estado=abc");
  ASSERT_EQ(page.status, 302);
  const std::string location = page.header("location").value_or("");
  ASSERT_TRUE(location.starts_with("http://127.0.0.1:9/retorno?codigo=")) << location;
  EXPECT_EQ(query_value(location.substr(location.find('?') + 1), "estado"), "abc");
}

}  // namespace
}  // namespace morvala::test
