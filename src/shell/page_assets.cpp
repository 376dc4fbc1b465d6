/*
 * Answers page requests from the embedded table: the URI is reduced to a relative path, matched
 * exactly and decompressed afresh for each request. A failure at any step gives the default
 * PageResponse, a 404 with empty fields.
 */
#include "shell/page_assets.h"

#include <brotli/decode.h>

namespace morvala {

const PageAsset* find_page_asset(std::string_view path) {
  for (const PageAsset& asset : page_assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::optional<std::string> unpack(const PageAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so a stream
  // shorter than declared is caught below.
  size_t size = out.size();
  const auto result = BrotliDecoderDecompress(
      asset.packed.size(), reinterpret_cast<const uint8_t*>(asset.packed.data()), &size,
      reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

PageResponse serve_page_file(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return {};
  std::string_view path = uri.substr(kPageOrigin.size());
  // "app.js?v=1" becomes "app.js"; with neither mark, npos keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "index.html";
  const PageAsset* asset = find_page_asset(path);
  if (!asset) return {};
  auto bytes = unpack(*asset);
  if (!bytes) return {};
  return {200, std::string(asset->mime), std::string(kContentPolicy), std::move(*bytes)};
}

}  // namespace morvala
