/*
 * Looks up an embedded file by exact path in a linear scan of the table, and decompresses one in a
 * single call.
 */
#include "platform/shell/page_assets.h"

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
  size_t size = out.size();
  const auto result = BrotliDecoderDecompress(
      asset.packed.size(), reinterpret_cast<const uint8_t*>(asset.packed.data()), &size,
      reinterpret_cast<uint8_t*>(out.data()));
  // A stream that ends early also fails, since the rest of `out` would still be zero bytes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

}  // namespace morvala
