/*
 * Checks the embedded table against the page folder on disk: each entry must unpack to the same
 * bytes as its file. Separate cases cover a bad stream and the exact policy text.
 */
#include "platform/shell/page_assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace morvala {
namespace {

TEST(PageAssets, EveryEmbeddedFileUnpacksToTheFileOnDisk) {
  // ASSERT rather than EXPECT, because the type checks after the loop dereference these two
  // lookups.
  ASSERT_NE(find_page_asset("index.html"), nullptr);
  ASSERT_NE(find_page_asset("app.js"), nullptr);
  for (const PageAsset& asset : page_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    std::ifstream in(std::string(MORVALA_PAGE_DIR) + "/" + std::string(asset.path),
                     std::ios::binary);
    const std::string disk{std::istreambuf_iterator<char>(in), {}};
    const auto bytes = unpack(asset);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, disk);
    // The 64 spare bytes let a tiny file pass even when its packed form is no smaller than the
    // original.
    EXPECT_LT(asset.packed.size(), asset.size + 64);
  }
  EXPECT_EQ(find_page_asset("index.html")->mime, "text/html; charset=utf-8");
  EXPECT_EQ(find_page_asset("app.js")->mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(find_page_asset("../CMakeLists.txt"), nullptr);
}

TEST(PageAssets, DamagedStreamIsRefused) {
  const PageAsset damaged{"x.txt", "text/plain", 10, "\x1b\x09\x00\x00garbage"};
  EXPECT_FALSE(unpack(damaged));
}

TEST(PageAssets, ContentPolicyIsTheTenDirectivesInOrder) {
  EXPECT_EQ(kContentPolicy,
            "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; "
            "img-src 'self' data:; connect-src morvala://app; object-src 'none'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

}  // namespace
}  // namespace morvala
