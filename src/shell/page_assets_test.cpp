/*
 * Checks the embedded page files against the page folder on disk, and the responses built from
 * them. Two tests walk the generated table itself, so a file added to the page is covered without
 * a new case. The others use fixed inputs to pin which addresses give 404, how a bad stream is
 * handled and the exact text of the policy.
 */
#include "shell/page_assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace morvala {
namespace {

TEST(PageAssets, EveryEmbeddedFileUnpacksToTheFileOnDisk) {
  // These two stop the test if a file is missing, because the type checks at its end dereference
  // the lookups directly.
  ASSERT_NE(find_page_asset("index.html"), nullptr);
  ASSERT_NE(find_page_asset("app.js"), nullptr);
  for (const PageAsset& asset : page_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    // Binary mode keeps the bytes as stored; on Windows, text mode would turn CRLF into LF and the
    // comparison would fail.
    std::ifstream in(std::string(MORVALA_PAGE_DIR) + "/" + std::string(asset.path),
                     std::ios::binary);
    const std::string disk{std::istreambuf_iterator<char>(in), {}};
    const auto bytes = unpack(asset);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, disk);
    // Brotli can make a tiny or already dense file slightly larger, so the packed form may exceed
    // the original, but by less than 64 bytes.
    EXPECT_LT(asset.packed.size(), asset.size + 64);
  }
  EXPECT_EQ(find_page_asset("index.html")->mime, "text/html; charset=utf-8");
  EXPECT_EQ(find_page_asset("app.js")->mime, "text/javascript; charset=utf-8");
  // Paths are compared as whole strings and never resolved, so ".." has no special meaning here.
  EXPECT_EQ(find_page_asset("../CMakeLists.txt"), nullptr);
}

// The page is ES modules, and the engine refuses a module served with any other type.
TEST(PageAssets, EveryScriptIsServedAsJavaScript) {
  size_t scripts = 0;
  size_t in_folders = 0;
  for (const PageAsset& asset : page_assets()) {
    const std::string_view path = asset.path;
    if (!path.ends_with(".js")) continue;
    SCOPED_TRACE(std::string(path));
    ++scripts;
    if (path.find('/') != std::string_view::npos) ++in_folders;
    const PageResponse page = serve_page_file("morvala://app/" + std::string(path));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.mime, "text/javascript; charset=utf-8");
  }
  // Without these counts the test would also pass on a table that holds no scripts, since the loop
  // would check nothing.
  EXPECT_GT(scripts, 1u);
  EXPECT_GT(in_folders, 0u) << "modules in subfolders are packed under their relative path";
}

// A failed decode must yield nothing, not the ten-byte buffer that unpack had prepared for it.
TEST(PageAssets, DamagedStreamIsRefused) {
  const PageAsset damaged{"x.txt", "text/plain", 10, "\x1b\x09\x00\x00garbage"};
  EXPECT_FALSE(unpack(damaged));
}

TEST(PageAssets, ServedFilesCarryTheContentPolicy) {
  struct Case {
    const char* uri;
    int status;
    const char* mime;
  };
  const Case cases[] = {
      {"morvala://app/index.html", 200, "text/html; charset=utf-8"},
      {"morvala://app/", 200, "text/html; charset=utf-8"},
      {"morvala://app/app.js?v=1", 200, "text/javascript; charset=utf-8"},
      {"morvala://app/nada.js", 404, ""},
      {"morvala://app/../ui/index.html", 404, ""},
      {"morvala://outro/index.html", 404, ""},
      {"https://morvala.com.br/index.html", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const PageResponse page = serve_page_file(c.uri);
    EXPECT_EQ(page.status, c.status);
    EXPECT_EQ(page.mime, c.mime);
    // A 404 is the default PageResponse, with no policy or body to check.
    if (c.status == 200) {
      EXPECT_EQ(page.content_policy, kContentPolicy);
      EXPECT_FALSE(page.body.empty());
    }
  }
}

// Compared as one string, so even a reordering that means the same to a browser fails here.
TEST(PageAssets, ContentPolicyIsTheElevenDirectivesInOrder) {
  // The ten of the page's policy and `frame-src 'none'`: no frame, not even one of the page's
  // own origin, may load inside the launcher and reach the bridge from there.
  EXPECT_EQ(kContentPolicy,
            "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; "
            "img-src 'self' data:; connect-src morvala://app; object-src 'none'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'; frame-src 'none'");
}

}  // namespace
}  // namespace morvala
