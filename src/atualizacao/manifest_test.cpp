/*
 * Checks the manifest reader from text to struct, with no files or network. One test reads a
 * complete document, one leaves out the optional members, and two run tables of damaged input. The
 * tables separate the two levels of failure: a fault in the document makes the whole read fail,
 * while a fault in a platform entry is found in the map of a manifest that did read.
 */
#include "atualizacao/manifest.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvala {
namespace {

// The version carries both a pre-release and a build part, so the tests can tell the text kept as
// written from its parsed form. The damaged-document table also cuts this text short.
constexpr std::string_view kManifest = R"({
  "version": "0.6.0-rc.2+build.7",
  "notes": "Fila nova.",
  "pub_date": "2025-05-01T12:00:00Z",
  "platforms": {
    "windows-x86_64": {"url": "https://arquivos.morvala.com.br/launcher/Morvala_0.6.0_x64-setup.exe",
                       "signature": "dW50cnVzdGVk"},
    "linux-x86_64": {"url": "https://arquivos.morvala.com.br/launcher/morvala-0.6.0.run",
                     "signature": "bGludXg="}
  }
})";

TEST(ReleaseManifest, ReadsEveryMember) {
  const auto manifest = read_release_manifest(kManifest);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "0.6.0-rc.2+build.7");
  EXPECT_EQ(manifest->semver.minor, 6u);
  // Pre-release identifiers stay texts after parsing, so the numeric one is compared as "2".
  EXPECT_EQ(manifest->semver.pre, (std::vector<std::string>{"rc", "2"}));
  EXPECT_EQ(manifest->notes, "Fila nova.");
  EXPECT_EQ(manifest->pub_date, "2025-05-01T12:00:00Z");
  ASSERT_EQ(manifest->platforms.size(), 2u);
  EXPECT_EQ(manifest->platforms.at("windows-x86_64")->url,
            "https://arquivos.morvala.com.br/launcher/Morvala_0.6.0_x64-setup.exe");
  EXPECT_EQ(manifest->platforms.at("windows-x86_64")->signature, "dW50cnVzdGVk");
  EXPECT_EQ(manifest->platforms.at("linux-x86_64")->signature, "bGludXg=");
}

TEST(ReleaseManifest, NotesAndDateMayBeMissingOrNull) {
  // The notes are null and the date is absent, the two forms that read as an empty text. The
  // unknown member "extra" is ignored, and an empty platform object is accepted.
  const auto manifest = read_release_manifest(
      R"({"version": "1.0.0", "notes": null, "platforms": {}, "extra": [1, 2]})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->notes, "");
  EXPECT_EQ(manifest->pub_date, "");
  EXPECT_TRUE(manifest->platforms.empty());
}

TEST(ReleaseManifest, RefusesDamagedDocuments) {
  struct Case {
    std::string name;
    std::string text;
    std::string why;
  };
  // Reasons are compared whole, so each row also pins which check speaks first. The cut at 60
  // characters falls just after the notes value, leaving the object unclosed. The hundred nested
  // brackets are balanced, but the outermost value is an array, which gives the same reason as
  // text that does not parse. A version of the wrong type is reported as missing, whereas a text
  // that is not semantic is quoted back.
  const Case cases[] = {
      {"empty", "", "não é um objeto JSON"},
      {"not JSON", "<html>404</html>", "não é um objeto JSON"},
      {"an array", "[]", "não é um objeto JSON"},
      {"cut short", std::string(kManifest.substr(0, 60)), "não é um objeto JSON"},
      {"too deep", std::string(100, '[') + std::string(100, ']'), "não é um objeto JSON"},
      {"no version", R"({"platforms": {}})", "falta \"version\""},
      {"version a number", R"({"version": 6, "platforms": {}})", "falta \"version\""},
      {"version with v", R"({"version": "v0.6.0", "platforms": {}})",
       "\"v0.6.0\" não é uma versão semântica"},
      {"version two parts", R"({"version": "0.6", "platforms": {}})",
       "\"0.6\" não é uma versão semântica"},
      {"notes a number", R"({"version": "1.0.0", "notes": 1, "platforms": {}})",
       "\"notes\" não é um texto"},
      {"pub_date an object", R"({"version": "1.0.0", "pub_date": {}, "platforms": {}})",
       "\"pub_date\" não é um texto"},
      {"no platforms", R"({"version": "1.0.0"})", "falta \"platforms\""},
      {"platforms a list", R"({"version": "1.0.0", "platforms": []})", "falta \"platforms\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manifest = read_release_manifest(c.text);
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), c.why);
  }
}

TEST(ReleaseManifest, AMalformedPlatformEntrySpoilsOnlyItsOwnPlatform) {
  // Each entry beside a well-formed one for another platform.
  const auto platform = [](const std::string& entry) {
    // The entry is spliced in as raw JSON, so a row can pass a quoted text where an object
    // belongs. The neighbour after it stays well formed in each row.
    return R"({"version": "1.0.0", "platforms": {"linux-x86_64": )" + entry +
           R"(, "windows-x86_64": {"url": "https://x/setup.exe", "signature": "c2ln"}}})";
  };
  struct Case {
    std::string name;
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {"entry a text", platform(R"("https://x/y")"),
       "a plataforma \"linux-x86_64\" não é um objeto"},
      {"no url", platform(R"({"signature": "c2ln"})"),
       "a plataforma \"linux-x86_64\" não tem \"url\""},
      {"plain http", platform(R"({"url": "http://x/y", "signature": "c2ln"})"),
       "a plataforma \"linux-x86_64\" tem um endereço que não é https"},
      {"bare scheme", platform(R"({"url": "https://", "signature": "c2ln"})"),
       "a plataforma \"linux-x86_64\" tem um endereço que não é https"},
      {"no signature", platform(R"({"url": "https://x/y"})"),
       "a plataforma \"linux-x86_64\" não tem \"signature\""},
      {"empty signature", platform(R"({"url": "https://x/y", "signature": ""})"),
       "a plataforma \"linux-x86_64\" não tem \"signature\""},
      {"signature a number", platform(R"({"url": "https://x/y", "signature": 5})"),
       "a plataforma \"linux-x86_64\" não tem \"signature\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manifest = read_release_manifest(c.text);
    // The read as a whole must succeed before the map is consulted; the bad entry is then still
    // present under its name, holding the reason in place of a release.
    ASSERT_TRUE(manifest) << manifest.error();
    const auto& bad = manifest->platforms.at("linux-x86_64");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), c.why);
    const auto& good = manifest->platforms.at("windows-x86_64");
    ASSERT_TRUE(good.has_value()) << good.error();
    EXPECT_EQ(good->url, "https://x/setup.exe");
  }
}

}  // namespace
}  // namespace morvala
