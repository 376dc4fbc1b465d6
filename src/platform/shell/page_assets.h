#pragma once
// The page's files, embedded in the executable by the build as Brotli-compressed bytes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvala {

struct PageAsset {
  std::string_view path;  // relative to the page folder, "/"-separated
  std::string_view mime;
  std::size_t size;         // bytes once decompressed
  std::string_view packed;  // Brotli stream
};

// The table, generated at build from the page folder.
std::span<const PageAsset> page_assets();

const PageAsset* find_page_asset(std::string_view path);

// The file's bytes; nullopt if the embedded stream is damaged.
std::optional<std::string> unpack(const PageAsset& asset);

// The page's Content-Security-Policy, sent with every embedded file.
extern const std::string_view kContentPolicy;

}  // namespace morvala
